import type { ChatEngine } from "../../core";

/** What the controller needs of the chat engine. */
export type EngineLike = Pick<
  ChatEngine,
  | "busy"
  | "cancel"
  | "newConversation"
  | "loadConversation"
  | "recordAssistant"
  | "recordExchange"
  | "send"
  | "currentConversationId"
  | "awaitsReminderText"
>;
