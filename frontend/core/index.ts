export {
  INITIAL_CHAT_STATE,
  type ChatMessage,
  type ChatState,
  type ConfirmRequest,
  type MessageSource,
  type ReminderNotice,
} from "./chat-state";
export { abortError, ProviderError, triedAgain } from "./providers/errors";
export { EVENTS, type DataKey } from "./events";
export {
  clearDiagnostics,
  errorText,
  logDiagnostic,
  logNote,
  readDiagnostics,
  readMetrics,
  recordMetrics,
  type DiagnosticEntry,
  type Metrics,
} from "./log";
export { forwardConsoleErrors } from "./console-diagnostics";
export { getHost } from "./host/host";
export type * from "./host/host-api";
export { HostContext, useHost } from "./host/host-context";
export { databaseNotice, startupNotices } from "./startup-notices";
export {
  CHECK_IN_PAUSE_MS,
  checkInsPaused,
  clearExpiredPause,
  initialCheckInState,
  inQuietHours,
  mayCheckIn,
  nextCheckInAt,
  parseHHMM,
  type CheckInState,
} from "./check-ins";
export { defaultSettings, type Settings } from "./settings/settings";
export { heardWakePhrase } from "./settings/wake";
export {
  acceleratorKeys,
  acceleratorText,
  shortcutText,
  withShortcut,
  type ShortcutName,
} from "./settings/shortcut-keys";
export { cutText, messageWords } from "./text";
export { PAGES, pagePath, type PageGroup, type PageId } from "./pages";
export type { Transport, TransportRequest, TransportResponse } from "./host/transport";
export { Badge, Card, Field, Icon, ICONS, Progress, progressPercent, Segmented, Slider, Toggle, type BadgeTone } from "./ui";
export { useAsync } from "./hooks/useAsync";
export { useChatState } from "./hooks/useChatState";
export { useDataChanged } from "./hooks/useDataChanged";
export { useHostEvent } from "./hooks/useHostEvent";
export { useSettings, type SettingsUpdate } from "./hooks/useSettings";
export { useSettingsFailure } from "./hooks/useSettingsFailure";
export { settingsFailure } from "./settings/settings-failure";
export { useTrayIcon } from "./hooks/useTrayIcon";
export {
  announceDataChanged,
  appMatches,
  triggerAppLabel,
  describeSave,
  describeWhen,
  followMemoryChanges,
  MavoRepository,
  nextAfterFire,
  saveExplicitMemory,
  type ActionLogEntry,
  type Conversation,
  type MemoryItem,
  type MemoryPatch,
  type PermissionRecord,
  type Project,
  type ProjectFields,
  type Reminder,
  type StoredMessage,
  type Task,
} from "./data";
export {
  backgroundOllamaUrl,
  benchmarkModel,
  createProvider,
  ensureOllamaRunning,
  OLLAMA_START_WAIT_MS,
  formatBytes,
  isLocalOllamaAddress,
  isWeakChatModel,
  KEYS_CHANGED_EVENT,
  LOCAL_MODEL_CATALOG,
  notifyKeysChanged,
  OLLAMA_DEFAULT_URL,
  OllamaProvider,
  providerFromSettings,
  providerInfo,
  PROVIDERS,
  recommendModel,
  suggestModel,
  toProviderError,
  validateEndpoint,
  type BenchmarkResult,
  type ConnectionStatus,
  type LlmProvider,
  type LocalModelInfo,
  type ModelInfo,
  type OllamaStartState,
  type ProviderInfo,
  type RunningModel,
} from "./providers";
export {
  appDisplayName,
  nameDesktopEntries,
  applyForeground,
  CATEGORY_LABEL,
  ChatEngine,
  CHECK_IN_OPENERS,
  CutOffReplyError,
  emptyWorkContext,
  extractFacts,
  learningModel,
  identifyApp,
  LlmTranslator,
  mentionsReminder,
  mightContainFact,
  parseIsoDateTime,
  parsesAsTask,
  PERMISSION_GROUPS,
  permissionLabel,
  PERSONA_PRESETS,
  pickGreeting,
  runAction,
  storeLearnedFacts,
  SummaryWorker,
  untrusted,
  type ActionResult,
  type ChatTurn,
  type ChatTurnResult,
  type OnText,
  type WorkContext,
} from "./engine";
export {
  classifyWithModel,
  detectWebIntent,
  domainOf,
  dropInventedCitations,
  googleSearchUrl,
  implicitSearch,
  looksLikeFactualQuestion,
  messageSources,
  RESEARCH_ACTIVITY,
  researchContext,
  ResearchService,
  SEARCH_PROVIDERS,
  SearchError,
  validateWebIntent,
  webSearch,
  type WebIntent,
  type WebSource,
} from "./web";
