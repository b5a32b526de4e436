// The view hooks, in one place: the shared ones of the core and the two
// building blocks every subscription is made of.
export { useHostEvent } from "./useHostEvent";
export { useStore, type Store } from "./useStore";
export { useHost } from "../host/host-context";
export { useAsync, type AsyncState } from "../use-async";
export { useChatState } from "../use-chat-state";
export { useDataChanged } from "../use-data-changed";
export { useSettings } from "../use-settings";
export { useTrayIcon } from "../use-tray-icon";
