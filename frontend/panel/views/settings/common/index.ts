import "./settings.css";

export { KeyCaps } from "./KeyCaps";
export { failureText } from "./errors";
export { SelectField, type SelectOption } from "./SelectField";
export { StatusBadge, type StatusMessage } from "./StatusBadge";
