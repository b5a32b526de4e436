export { PerformancePage, PerformancePage as default } from "./PerformancePage";
