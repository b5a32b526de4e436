// The view hooks, in one place: the shared ones of the core and the two
// building blocks every subscription is made of.
export { useHostEvent } from "./useHostEvent";
export { useStore, type Store } from "./useStore";
export { useHost } from "../host/host-context";
export { useAsync, type AsyncState } from "./useAsync";
export { useChatState } from "./useChatState";
export { useDataChanged } from "./useDataChanged";
export { useSettings, type SettingsUpdate } from "./useSettings";
export { useSettingsFailure } from "./useSettingsFailure";
export { useTrayIcon } from "./useTrayIcon";
