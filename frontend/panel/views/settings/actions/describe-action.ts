// What an action log row says in words: the stored row keeps the tool's id and
// its arguments as JSON text, which is no sentence for the user.
import { parseIsoDateTime, triggerAppLabel } from "../../../../core";
import { dateTime } from "../../../format";

export interface ActionWords {
  /** What she did, with its arguments, as one line: "Set a reminder: stand up, when you open Terminal". */
  what: string;
  /** Arguments the line does not use, as "name: value" pairs; or the stored text when it is no JSON object. */
  more: string;
}

type Args = Record<string, unknown>;

const DAYS = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];

const TOOL_WORDS: Readonly<Record<string, string>> = {
  add_task: "Add a task",
  complete_task: "Mark a task done",
  create_reminder: "Set a reminder",
  open_url: "Open a web page",
  open_app: "Open an app",
  remember: "Remember",
};

const plain = (value: unknown): string =>
  typeof value === "string" ? value : typeof value === "number" || typeof value === "boolean" ? String(value) : JSON.stringify(value);

function when(text: unknown): string {
  const at = typeof text === "string" ? parseIsoDateTime(text) : null;
  return at === null ? plain(text) : dateTime(at);
}

function repeats(recurrence: unknown): string {
  if (recurrence === "daily") return "every day";
  if (recurrence === "weekdays") return "every weekday";
  const weekly = typeof recurrence === "string" ? /^weekly:([0-6])$/.exec(recurrence) : null;
  return weekly ? `every ${DAYS[Number(weekly[1])]}` : plain(recurrence);
}

// Each known tool: the parts of its line, and the arguments those parts use.
const LINES: Readonly<Record<string, { uses: readonly string[]; parts(args: Args): (string | null)[] }>> = {
  add_task: { uses: ["title", "due"], parts: (a) => [plain(a.title ?? ""), a.due !== undefined ? `due ${when(a.due)}` : null] },
  complete_task: { uses: ["title"], parts: (a) => [plain(a.title ?? "")] },
  create_reminder: {
    uses: ["text", "trigger_app", "app_label", "in_minutes", "at", "recurrence"],
    parts: (a) => [
      plain(a.text ?? ""),
      typeof a.trigger_app === "string"
        ? `when you open ${typeof a.app_label === "string" && a.app_label !== "" ? a.app_label : triggerAppLabel(a.trigger_app.toLowerCase())}`
        : null,
      typeof a.in_minutes === "number" ? `in ${a.in_minutes} minute${a.in_minutes === 1 ? "" : "s"}` : null,
      a.at !== undefined ? `at ${when(a.at)}` : null,
      a.recurrence !== undefined ? repeats(a.recurrence) : null,
    ],
  },
  open_url: { uses: ["url"], parts: (a) => [plain(a.url ?? "")] },
  open_app: { uses: ["name"], parts: (a) => [plain(a.name ?? "")] },
  remember: {
    uses: ["content", "kind"],
    parts: (a) => [plain(a.content ?? ""), a.kind === "preference" ? "as a preference" : null],
  },
};

/** "set_volume" as "Set volume", for a tool this page has no words for. */
function toolWords(tool: string): string {
  const words = TOOL_WORDS[tool] ?? tool.replace(/[_-]+/g, " ").trim();
  return words === "" ? "Unnamed action" : words[0].toUpperCase() + words.slice(1);
}

export function describeAction(tool: string, argsText: string): ActionWords {
  let args: unknown;
  try {
    args = JSON.parse(argsText);
  } catch {
    // Cut when it was logged, or never JSON: shown as it was stored.
    return { what: toolWords(tool), more: argsText };
  }
  if (args === null || typeof args !== "object" || Array.isArray(args)) return { what: toolWords(tool), more: argsText };
  const record = args as Args;
  const line = LINES[tool];
  const parts = (line?.parts(record) ?? []).filter((p): p is string => p !== null && p !== "");
  const used = new Set(line?.uses ?? []);
  const more = Object.entries(record)
    .filter(([name]) => !used.has(name))
    .map(([name, value]) => `${name.replace(/_/g, " ")}: ${plain(value)}`)
    .join(" · ");
  return { what: parts.length > 0 ? `${toolWords(tool)}: ${parts.join(", ")}` : toolWords(tool), more };
}
