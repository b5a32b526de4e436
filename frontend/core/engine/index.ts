export { appDisplayName, nameDesktopEntries } from "./app-names";
export { extractActions, type ActionRequest, type ExtractedActions } from "./action-tags";
export {
  ChatEngine,
  CutOffReplyError,
  STILL_REPLYING,
  visibleWhileStreaming,
  type ChatEngineDeps,
  type ChatTiming,
  type ChatTurn,
  type ChatTurnResult,
  type OnText,
} from "./chat-engine";
export {
  APP_GREETINGS,
  chooseExpression,
  extractExpressionTag,
  GREETINGS,
  inferExpression,
  MODEL_EXPRESSIONS,
  pickGreeting,
  stripStrayExpressionTags,
  type Expression,
  type ModelExpression,
} from "./expressions";
export { extractFacts, FACT_PROMPT, learningModel, mightContainFact, parseFacts, storeLearnedFacts, type LearningResult } from "./fact-learning";
export { dialogueStops, historyBudget, previousConversationNote, trimHistory, type HistoryEntry } from "./history";
export { claimsUnbackedAction, detectIntent, parsesAsTask } from "./intents";
export { parseIsoDateTime } from "./iso-date";
export {
  answerFromData,
  buildRecapEvidence,
  detectRecap,
  noHistoryReply,
  recapInstruction,
  type RecapEvidence,
  type RecapRequest,
} from "./recaps";
export { mentionsReminder, routeTurn, type DirectKind, type Route } from "./routing";
export {
  runAction,
  type ActionContext,
  type ActionHost,
  type ActionRepository,
  type ActionResult,
  type ActionStatus,
} from "./run-action";
export {
  parseSummary,
  summarizeConversation,
  SUMMARY_PROMPT,
  SummaryWorker,
  type ParsedSummary,
  type ProviderFactory,
} from "./summaries";
export {
  buildSystemPrompt,
  CHECK_IN_OPENERS,
  PERSONA_PRESETS,
  type PersonaPreset,
  type PromptContext,
  type PromptMemory,
} from "./system-prompt";
export {
  PERMISSION_GROUPS,
  permissionLabel,
  TOOL_BY_ID,
  TOOLS,
  toolsForGrants,
  validateArgs,
  type ArgRule,
  type PermissionGroup,
  type PermissionGroupId,
  type ToolArgs,
  type ToolDefinition,
  type ValidationResult,
} from "./tools";
export { LANGUAGE_NAMES, LlmTranslator } from "./translation";
export {
  APP_TABLE,
  applyForeground,
  asksAboutActivity,
  CATEGORY_LABEL,
  describeWorkContext,
  emptyWorkContext,
  identifyApp,
  untrusted,
  type AppCategory,
  type AppInfo,
  type ScreenNote,
  type WorkContext,
} from "./work-context";
