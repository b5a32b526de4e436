import "./settings.css";

export { KeyCaps } from "./KeyCaps";
export { KEY_STORE, savedKeyText } from "./saved-key";
export { failureText } from "./errors";
export { SelectField, type SelectOption } from "./SelectField";
export { StatusBadge, type StatusMessage } from "./StatusBadge";
