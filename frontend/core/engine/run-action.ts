// Carries out one action the model asked for: validated, checked against the
// user's grants and approved apps, confirmed where needed, bounded in time
// and always logged once.
import { namesApp } from "./app-names";
import { describeWhen } from "../data/reminders";
import type { MavoRepository } from "../data/repository";
import { logDiagnostic } from "../log";
import type { ApprovedApp } from "../settings/settings";
import { cutText } from "../text";
import type { ActionRequest } from "./action-tags";
import { parseIsoDateTime } from "./iso-date";
import { permissionLabel, TOOL_BY_ID, validateArgs, type ToolArgs, type ToolDefinition } from "./tools";
import { pagePath } from "../pages";
import { errorText } from "../log";

export type ActionStatus = "executed" | "denied" | "invalid" | "failed";

export interface ActionResult {
  status: ActionStatus;
  tool: string;
  summary: string;
  detail: string;
}

export interface ActionHost {
  openUrl(url: string): Promise<void>;
  openApp(path: string): Promise<void>;
  scheduleReminder(id: number, text: string, dueAt: number): void | Promise<void>;
}

export type ActionRepository = Pick<
  MavoRepository,
  "addTask" | "listTasks" | "setTaskDone" | "addReminder" | "addMemory" | "logAction"
>;

export interface ActionContext {
  repo: ActionRepository;
  host: ActionHost;
  granted: readonly string[];
  approvedApps: readonly Pick<ApprovedApp, "name" | "path">[];
  conversationId: number | null;
  forceConfirm: boolean;
  confirm(tool: string, summary: string): Promise<boolean>;
  now?: () => number;
  timeoutMs?: number;
}

const DAY_MS = 86_400_000;
const DEFAULT_TIMEOUT_MS = 10_000;

function withTimeout<T>(work: Promise<T>, ms: number): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`Timed out after ${ms} ms`)), ms);
  });
  return Promise.race([work, limit]).finally(() => clearTimeout(timer));
}

async function execute(tool: ToolDefinition, args: ToolArgs, context: ActionContext, appPath: string): Promise<string> {
  const { repo, host } = context;
  const now = (context.now ?? Date.now)();
  switch (tool.id) {
    case "add_task": {
      const due = typeof args.due === "string" ? parseIsoDateTime(args.due) : null;
      return `Task #${await repo.addTask(String(args.title), due)} added.`;
    }
    case "complete_task": {
      const wanted = String(args.title).toLowerCase();
      const task = (await repo.listTasks(false)).find((t) => t.title.toLowerCase() === wanted);
      if (!task) throw new Error("No open task with that title.");
      await repo.setTaskDone(task.id, true);
      return `Task #${task.id} completed.`;
    }
    case "create_reminder": {
      const text = String(args.text);
      if (typeof args.trigger_app === "string") {
        const id = await repo.addReminder(text, 0, { triggerApp: args.trigger_app.toLowerCase() });
        await host.scheduleReminder(id, text, 0);
        const label = typeof args.app_label === "string" ? args.app_label : args.trigger_app.split("|")[0];
        return `Reminder #${id}: “${text}” when you open ${label}.`;
      }
      const due =
        typeof args.at === "string" ? (parseIsoDateTime(args.at) ?? Number.NaN) : now + Number(args.in_minutes) * 60_000;
      if (!(due > now)) throw new Error("That time is in the past.");
      if (due - now > 366 * DAY_MS) throw new Error("Reminders can be at most a year ahead.");
      const recurrence = typeof args.recurrence === "string" ? args.recurrence : null;
      const id = await repo.addReminder(text, due, { recurrence });
      await host.scheduleReminder(id, text, due);
      return `Reminder #${id}: “${text}” ${describeWhen(due, recurrence, now)}.`;
    }
    case "open_url":
      await host.openUrl(String(args.url));
      return "Opened in your browser.";
    case "open_app":
      await host.openApp(appPath);
      return "App launched.";
    case "remember": {
      const id = await repo.addMemory(String(args.content), {
        kind: args.kind === "preference" ? "preference" : "fact",
        source: "mavo",
        conversationId: context.conversationId,
      });
      return `Saved memory #${id}.`;
    }
    default:
      throw new Error("Unsupported action");
  }
}

/** The log row is a record of what happened; failing to write it does not change what happened. */
async function logRow(repo: Pick<MavoRepository, "logAction">, tool: string, args: unknown, status: ActionStatus, detail: string): Promise<void> {
  try {
    await repo.logAction(tool, args, status, detail);
  } catch (error) {
    logDiagnostic("actions", `${tool} ${status}, but its log row was not written: ${errorText(error)}`);
  }
}

export async function runAction(request: ActionRequest, context: ActionContext): Promise<ActionResult> {
  const { repo } = context;
  const tool = TOOL_BY_ID.get(request.tool);
  if (!tool) {
    const detail = "Unknown action; ignored.";
    await logRow(repo, cutText(request.tool, 64), request.args, "invalid", detail);
    return { status: "invalid", tool: request.tool, summary: request.tool, detail };
  }
  const checked = validateArgs(tool, request.args);
  if (!checked.ok) {
    await logRow(repo, tool.id, request.args, "invalid", checked.error);
    return { status: "invalid", tool: tool.id, summary: tool.id, detail: checked.error };
  }
  const args = checked.args;
  const summary = tool.summarize(args);
  const finish = async (status: ActionStatus, detail: string): Promise<ActionResult> => {
    await logRow(repo, tool.id, args, status, detail);
    return { status, tool: tool.id, summary, detail };
  };

  if (!context.granted.includes(tool.group)) {
    return finish("denied", `Permission not granted. You can enable it in ${pagePath("actions", permissionLabel(tool.group))}.`);
  }
  let appPath = "";
  if (tool.id === "open_app") {
    const app = context.approvedApps.find((a) => namesApp(a.name, String(args.name)));
    if (!app) return finish("denied", `“${String(args.name)}” isn’t in your approved apps list.`);
    appPath = app.path;
  }
  if (tool.confirm || context.forceConfirm) {
    // A confirmation that fails to come back is no consent.
    const approved = await context.confirm(tool.id, summary).catch(() => false);
    if (!approved) return finish("denied", "You declined.");
  }
  const limit = context.timeoutMs ?? DEFAULT_TIMEOUT_MS;
  let outcome: { status: ActionStatus; detail: string };
  try {
    outcome = { status: "executed", detail: await withTimeout(execute(tool, args, context, appPath), limit) };
  } catch (error) {
    outcome = { status: "failed", detail: errorText(error) };
  }
  return finish(outcome.status, outcome.detail);
}
