import "./settings.css";

export { KeyCaps } from "./KeyCaps";
export { failureText } from "./errors";
export { SelectField, type SelectOption } from "./SelectField";
