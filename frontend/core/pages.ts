// The panel's pages by the names its sidebar gives them. A sentence that sends
// the user to a page names it through `pagePath`, so it reads as the sidebar
// does: the group, then the page ("Settings → Screen help").

export type PageGroup = "Mavo" | "Settings";

export const PAGES = {
  chat: { label: "Chat", group: "Mavo" },
  history: { label: "History", group: "Mavo" },
  memory: { label: "Memory", group: "Mavo" },
  tasks: { label: "Tasks & reminders", group: "Mavo" },
  ai: { label: "AI & models", group: "Settings" },
  voice: { label: "Voice & language", group: "Settings" },
  search: { label: "Web search", group: "Settings" },
  personality: { label: "Personality & check-ins", group: "Settings" },
  appearance: { label: "Avatar & window", group: "Settings" },
  awareness: { label: "Desktop awareness", group: "Settings" },
  screen: { label: "Screen help", group: "Settings" },
  actions: { label: "Actions & permissions", group: "Settings" },
  performance: { label: "Performance", group: "Settings" },
  shortcuts: { label: "Shortcuts", group: "Settings" },
  about: { label: "About & diagnostics", group: "Settings" },
} as const satisfies Record<string, { label: string; group: PageGroup }>;

export type PageId = keyof typeof PAGES;

/** The page as the sidebar shows it, then any places on it: "Settings → Actions & permissions → Reminders". */
export function pagePath(id: PageId, ...within: string[]): string {
  const page = PAGES[id];
  return [page.group, page.label, ...within].join(" → ");
}
