export { AppearancePage, AppearancePage as default } from "./AppearancePage";
