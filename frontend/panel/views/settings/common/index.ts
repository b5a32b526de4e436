import "./settings-pages.css";

export { KeyCaps } from "./KeyCaps";
export { messageOf } from "./message";
export { SelectField, type SelectOption } from "./SelectField";
