export const MEMORY_CATEGORIES = [
  { id: "preference", label: "Preferences", description: "Language, tone, reply length, how you like to work" },
  { id: "personal", label: "About you", description: "Facts and dates you asked Mavo to remember" },
  { id: "project", label: "Projects", description: "Goals, decisions, progress and next steps" },
  { id: "conversation", label: "Conversations", description: "Decisions and follow-ups from past chats" },
  { id: "task", label: "Tasks", description: "Task-related notes" },
] as const;

export type MemoryCategoryId = (typeof MEMORY_CATEGORIES)[number]["id"];

export const MEMORY_SOURCE_LABELS: Readonly<Record<string, string>> = {
  user_explicit: "You asked Mavo to remember it",
  mavo_suggested: "Mavo suggested it and you approved",
  mavo_learned: "Mavo learned it from your chat",
  conversation_summary: "From a conversation summary",
  settings: "Added in settings",
  import: "Imported",
};

export const categoryLabel = (id: string): string => MEMORY_CATEGORIES.find((c) => c.id === id)?.label ?? id;
export const sourceLabel = (type: string): string => MEMORY_SOURCE_LABELS[type] ?? type;
