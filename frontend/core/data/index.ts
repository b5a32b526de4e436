export { announceDataChanged, DATA_CHANGED_KEYS, followMemoryChanges } from "./data-changed";
export {
  categorize,
  describeSave,
  extractProjectName,
  findConflict,
  findForgetTarget,
  parseForgetRequest,
  parseRememberRequest,
  relevanceWords,
  retrieveMemories,
  saveExplicitMemory,
  selectRelevantMemories,
  sensitiveReason,
  type MemorySaveResult,
} from "./memory-rules";
export type * from "./records";
export {
  APP_ALIASES,
  appMatches,
  triggerAppLabel,
  describeWhen,
  nextAfterFire,
  nextOccurrence,
  parseReminder,
  type ParsedReminder,
  type TimeOfDay,
} from "./reminders";
export {
  MavoRepository,
  type Clock,
  type MemoryOptions,
  type MemoryPatch,
  type ProjectFields,
  type SnapshotInput,
  type SummaryInput,
} from "./repository";
export { ftsQuery, MIGRATIONS, SCHEMA_VERSION } from "./schema";
