export { SettingsPlaceholder as default } from "./SettingsPlaceholder";
