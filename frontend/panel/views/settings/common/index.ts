import "./settings.css";

export { KeyCaps, ShortcutCaps } from "./KeyCaps";
export { failureText } from "./errors";
export { keyStatusUnknown, SecretKeyField } from "./SecretKeyField";
export { SelectField, type SelectOption } from "./SelectField";
export { StatusBadge, type StatusMessage } from "./StatusBadge";
export { useAction, type Action, type RunOptions, type StillCurrent } from "./use-action";
export { useSecretKey, type SecretKey } from "./use-secret-key";
