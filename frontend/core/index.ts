export * from "./chat-state";
export { abortError, ProviderError, redactSecrets, TimeoutError, type ProviderErrorCode } from "./providers/errors";
export { EVENTS, type DataKey } from "./events";
export {
  clearDiagnostics,
  errorText,
  logDiagnostic,
  readDiagnostics,
  readMetrics,
  recordMetrics,
  type DiagnosticEntry,
  type Metrics,
} from "./log";
export { getHost } from "./host/host";
export type * from "./host/host-api";
export { HostContext, useHost } from "./host/host-context";
export { HostGate } from "./host/HostGate";
export { databaseNotice, startupNotices } from "./startup-notices";
export * from "./check-ins";
export { defaultSettings, normalizeSettings, SETTINGS_VERSION, type Settings } from "./settings/settings";
export type { SettingsMutator, SettingsSource } from "./settings/settings-store";
export { PLATFORM_TEXTS } from "./platform-texts";
export { cutText } from "./text";
export type { Transport, TransportRequest, TransportResponse } from "./host/transport";
export * from "./ui";
export { useAsync, type AsyncState } from "./hooks/useAsync";
export { useChatState } from "./hooks/useChatState";
export { useDataChanged } from "./hooks/useDataChanged";
export { useSettings } from "./hooks/useSettings";
export { useTrayIcon } from "./hooks/useTrayIcon";
export * from "./data";
export * from "./providers";
export * from "./engine";
export * from "./web";
