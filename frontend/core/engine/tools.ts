// The fixed set of things the model may ask for, grouped by the permission
// the user grants, and the argument check every request passes first.
import { APP_TRIGGER_PATTERN } from "../data/reminders";
import { parseIsoDateTime } from "./iso-date";
import { PLATFORM_TEXTS } from "../platform-texts";

export type PermissionGroupId = "tasks" | "reminders" | "open_url" | "open_app" | "memory";

export interface PermissionGroup {
  id: PermissionGroupId;
  label: string;
  description: string;
}

export const PERMISSION_GROUPS: readonly PermissionGroup[] = [
  { id: "tasks", label: "Task list", description: "Add, complete and list tasks in Mavo's local task list." },
  { id: "reminders", label: "Reminders", description: PLATFORM_TEXTS.remindersPermission },
  {
    id: "open_url",
    label: "Open web links",
    description: "Open http(s) links in your default browser, after you confirm each one.",
  },
  {
    id: "open_app",
    label: "Open approved apps",
    description: "Launch only apps you added to the approved list, after you confirm.",
  },
  {
    id: "memory",
    label: "Suggest memories",
    description: "Mavo may propose facts to remember. Nothing is saved unless you approve.",
  },
];

/** The group's switch as the actions page labels it. */
export function permissionLabel(id: PermissionGroupId): string {
  return PERMISSION_GROUPS.find((group) => group.id === id)?.label ?? id;
}

export interface ArgRule {
  type: "string" | "number";
  required?: boolean;
  maxLength?: number;
  min?: number;
  max?: number;
  pattern?: RegExp;
  enum?: readonly string[];
}

export type ToolArgs = Record<string, unknown>;

export interface ToolDefinition {
  id: string;
  group: PermissionGroupId;
  description: string;
  argsHint: string;
  args: Record<string, ArgRule>;
  confirm: boolean;
  summarize(args: ToolArgs): string;
}

const text = (value: unknown): string => (typeof value === "string" ? value : String(value ?? ""));

export const TOOLS: readonly ToolDefinition[] = [
  {
    id: "add_task",
    group: "tasks",
    description: "Add a task to the user’s task list.",
    argsHint: '{"title": string, "due": optional ISO 8601 date-time}',
    args: {
      title: { type: "string", required: true, maxLength: 200 },
      due: { type: "string", maxLength: 40 },
    },
    confirm: false,
    summarize: (args) => `Add task “${text(args.title)}”`,
  },
  {
    id: "complete_task",
    group: "tasks",
    description: "Mark a task as done by its exact title.",
    argsHint: '{"title": string}',
    args: { title: { type: "string", required: true, maxLength: 200 } },
    confirm: false,
    summarize: (args) => `Mark “${text(args.title)}” as done`,
  },
  {
    id: "create_reminder",
    group: "reminders",
    description: "Remind the user later.",
    argsHint:
      '{"text": string, "in_minutes": number 1-10080} or {"text": string, "at": ISO 8601 date-time, "recurrence"?: "daily"|"weekdays"|"weekly:0-6"}',
    args: {
      text: { type: "string", required: true, maxLength: 200 },
      in_minutes: { type: "number", min: 1, max: 10080 },
      at: { type: "string", maxLength: 40 },
      recurrence: { type: "string", maxLength: 10, pattern: /^(?:daily|weekdays|weekly:[0-6])$/ },
      // Room for every program one spoken name stands for ("terminal").
      trigger_app: { type: "string", maxLength: 300, pattern: APP_TRIGGER_PATTERN },
      app_label: { type: "string", maxLength: 60 },
    },
    confirm: false,
    summarize: (args) => `Remind you: “${text(args.text)}”`,
  },
  {
    id: "open_url",
    group: "open_url",
    description: "Open a web page in the default browser.",
    argsHint: '{"url": "https://..."}',
    args: { url: { type: "string", required: true, maxLength: 2000, pattern: /^https?:\/\/\S+$/i } },
    confirm: true,
    summarize: (args) => `Open ${text(args.url)}`,
  },
  {
    id: "open_app",
    group: "open_app",
    description: "Open one of the user’s approved apps by name.",
    argsHint: '{"name": string}',
    args: { name: { type: "string", required: true, maxLength: 80 } },
    confirm: true,
    summarize: (args) => `Open the app “${text(args.name)}”`,
  },
  {
    id: "remember",
    group: "memory",
    description: "Propose saving a short fact or preference the user shared, so you can recall it later.",
    argsHint: '{"content": string, "kind": "fact" | "preference"}',
    args: {
      content: { type: "string", required: true, maxLength: 300 },
      kind: { type: "string", enum: ["fact", "preference"] },
    },
    confirm: true,
    summarize: (args) => `Remember: “${text(args.content)}”`,
  },
];

export const TOOL_BY_ID: ReadonlyMap<string, ToolDefinition> = new Map(TOOLS.map((tool) => [tool.id, tool]));

export function toolsForGrants(granted: readonly string[]): ToolDefinition[] {
  return TOOLS.filter((tool) => granted.includes(tool.group));
}

export type ValidationResult = { ok: true; args: ToolArgs } | { ok: false; error: string };

// Tab, line feed and carriage return are allowed.
const CONTROL = /[\u0000-\u0008\u000B\u000C\u000E-\u001F]/;

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

function checkValue(name: string, rule: ArgRule, value: unknown): { ok: true; value: unknown } | { ok: false; error: string } {
  if (typeof value !== rule.type) return { ok: false, error: `"${name}" must be a ${rule.type}` };
  if (typeof value === "string") {
    const trimmed = value.trim();
    if (rule.maxLength !== undefined && trimmed.length > rule.maxLength) return { ok: false, error: `"${name}" is too long` };
    if (rule.pattern && !rule.pattern.test(trimmed)) return { ok: false, error: `"${name}" has an invalid format` };
    if (rule.enum && !rule.enum.includes(trimmed)) {
      return { ok: false, error: `"${name}" must be one of ${rule.enum.join(", ")}` };
    }
    if (CONTROL.test(trimmed)) return { ok: false, error: `"${name}" contains control characters` };
    return { ok: true, value: trimmed };
  }
  const n = value as number;
  if (!Number.isFinite(n)) return { ok: false, error: `"${name}" must be finite` };
  if (rule.min !== undefined && n < rule.min) return { ok: false, error: `"${name}" is below ${rule.min}` };
  if (rule.max !== undefined && n > rule.max) return { ok: false, error: `"${name}" is above ${rule.max}` };
  return { ok: true, value: n };
}

function checkUrl(url: string): string | null {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return "invalid URL";
  }
  if (parsed.protocol !== "http:" && parsed.protocol !== "https:") return "only http(s) links are allowed";
  if (parsed.username || parsed.password) return "links with embedded credentials are not allowed";
  return null;
}

export function validateArgs(tool: ToolDefinition, args: unknown): ValidationResult {
  if (!isPlainObject(args)) return { ok: false, error: "args must be an object" };
  for (const name of Object.keys(args)) {
    if (!Object.hasOwn(tool.args, name)) return { ok: false, error: `unknown argument "${name}"` };
  }
  const cleaned: ToolArgs = {};
  for (const [name, rule] of Object.entries(tool.args)) {
    const value = args[name];
    // A text of only spaces says nothing, so it counts as not given.
    const absent = value === undefined || value === null || (typeof value === "string" && value.trim() === "");
    if (absent) {
      if (rule.required) return { ok: false, error: `missing "${name}"` };
      continue;
    }
    const checked = checkValue(name, rule, value);
    if (!checked.ok) return checked;
    cleaned[name] = checked.value;
  }
  if (tool.id === "open_url") {
    const error = checkUrl(String(cleaned.url));
    if (error) return { ok: false, error };
  }
  if (tool.id === "create_reminder" && !("in_minutes" in cleaned || "at" in cleaned || "trigger_app" in cleaned)) {
    return { ok: false, error: 'give "in_minutes", "at" or "trigger_app"' };
  }
  for (const name of ["at", "due"]) {
    if (typeof cleaned[name] === "string" && parseIsoDateTime(cleaned[name] as string) === null) {
      return { ok: false, error: `"${name}" must be an ISO 8601 date-time` };
    }
  }
  return { ok: true, args: cleaned };
}
