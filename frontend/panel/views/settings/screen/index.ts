export { ScreenPage, ScreenPage as default } from "./ScreenPage";
