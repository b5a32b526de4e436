// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { describeWhen } from "../data/reminders";
import type { ActionRequest } from "./action-tags";
import { runAction, type ActionContext } from "./run-action";
import { testRepo } from "./test-repo";

const NOW = new Date(2025, 5, 2, 9, 0).getTime();

async function setup(over: Partial<ActionContext> = {}) {
  const { repo, clock } = await testRepo(NOW);
  const calls: string[] = [];
  const confirm = vi.fn(async () => true);
  const context: ActionContext = {
    repo,
    host: {
      openUrl: async (url) => void calls.push(`url ${url}`),
      openApp: async (path) => void calls.push(`app ${path}`),
      scheduleReminder: (id, text, dueAt) => void calls.push(`schedule ${id} ${text} ${dueAt}`),
    },
    granted: ["tasks", "reminders", "open_url", "open_app", "memory"],
    approvedApps: [{ name: "Spotify", path: "/usr/bin/spotify" }],
    conversationId: 3,
    forceConfirm: false,
    confirm,
    now: clock.now,
    ...over,
  };
  const run = async (request: ActionRequest) => {
    const result = await runAction(request, context);
    const log = await repo.listActions();
    expect(log).toHaveLength(1);
    await repo.db.execute("DELETE FROM action_log");
    return { result, log: log[0] };
  };
  return { repo, context, calls, confirm, run };
}

describe("runAction", () => {
  afterEach(() => vi.useRealTimers());

  it("adds a task and logs it with the cleaned arguments", async () => {
    const t = await setup();
    const { result, log } = await t.run({ tool: "add_task", args: { title: "  Report ", due: "2025-06-03T17:00:00Z" } });
    expect(result).toEqual({ status: "executed", tool: "add_task", summary: "Add task “Report”", detail: "Task #1 added." });
    expect(log).toMatchObject({ tool: "add_task", args: '{"title":"Report","due":"2025-06-03T17:00:00Z"}', status: "executed" });
    expect((await t.repo.listTasks())[0]).toMatchObject({ title: "Report", dueAt: Date.UTC(2025, 5, 3, 17) });
    expect(t.confirm).not.toHaveBeenCalled();
  });

  it.each<[string, ActionRequest, Partial<ActionContext>, string, string]>([
    ["unknown tool", { tool: `rm_rf_${"x".repeat(80)}`, args: { a: 1 } }, {}, "invalid", "Unknown action; ignored."],
    ["bad arguments", { tool: "add_task", args: { title: "" } }, {}, "invalid", 'missing "title"'],
    ["arguments not an object", { tool: "add_task", args: "title" as never }, {}, "invalid", "args must be an object"],
    ["group not granted", { tool: "add_task", args: { title: "x" } }, { granted: ["reminders"] }, "denied", "Permission not granted. You can enable it in Settings → Actions & permissions → Task list."],
    ["app not approved", { tool: "open_app", args: { name: "Terminal" } }, {}, "denied", "“Terminal” isn’t in your approved apps list."],
    ["declined", { tool: "open_url", args: { url: "https://example.com" } }, { confirm: async () => false }, "denied", "You declined."],
    ["confirmation lost", { tool: "open_url", args: { url: "https://example.com" } }, { confirm: () => Promise.reject(new Error("gone")) }, "denied", "You declined."],
    ["done task only", { tool: "complete_task", args: { title: "Old" } }, {}, "failed", "No open task with that title."],
    ["reminder in the past", { tool: "create_reminder", args: { text: "x", at: new Date(NOW - 60_000).toISOString() } }, {}, "failed", "That time is in the past."],
    ["reminder too far", { tool: "create_reminder", args: { text: "x", at: new Date(NOW + 367 * 86_400_000).toISOString() } }, {}, "failed", "Reminders can be at most a year ahead."],
  ])("%s", async (_name, request, over, status, detail) => {
    const t = await setup(over);
    const done = await t.repo.addTask("Old");
    await t.repo.setTaskDone(done, true);
    const { result, log } = await t.run(request);
    expect(result).toMatchObject({ status, detail });
    expect(log).toMatchObject({ status, detail, tool: request.tool.slice(0, 64) });
    expect(t.calls).toEqual([]);
  });

  it("finds an approved app ignoring case and asks first", async () => {
    const t = await setup();
    const { result } = await t.run({ tool: "open_app", args: { name: "spotify" } });
    expect(result).toMatchObject({ status: "executed", detail: "App launched.", summary: "Open the app “spotify”" });
    expect(t.confirm).toHaveBeenCalledWith("open_app", "Open the app “spotify”");
    expect(t.calls).toEqual(["app /usr/bin/spotify"]);
  });

  it.each([
    ["the desktop entry's Name", { name: "Calculator", path: "/usr/share/applications/org.gnome.Calculator.desktop" }, "calculator"],
    ["an entry an earlier version named by its file", { name: "calculator.desktop", path: "/usr/share/applications/calculator.desktop" }, "Calculator"],
  ])("opens an app approved by %s when asked by that name", async (_case, app, asked) => {
    const t = await setup({ approvedApps: [app] });
    const { result } = await t.run({ tool: "open_app", args: { name: asked } });
    expect(result.status).toBe("executed");
    expect(t.calls).toEqual([`app ${app.path}`]);
  });

  it("asks even for a task when confirmation is forced", async () => {
    const t = await setup({ forceConfirm: true, confirm: async () => false });
    const { result } = await t.run({ tool: "add_task", args: { title: "x" } });
    expect(result).toMatchObject({ status: "denied", detail: "You declined." });
    expect(await t.repo.listTasks()).toEqual([]);
  });

  it("completes an open task by title ignoring case", async () => {
    const t = await setup();
    await t.repo.addTask("Buy Milk");
    expect((await t.run({ tool: "complete_task", args: { title: "buy milk" } })).result.detail).toBe("Task #1 completed.");
    expect((await t.repo.listTasks())[0].done).toBe(true);
  });

  it("creates timed and app reminders and hands them to the scheduler", async () => {
    const t = await setup();
    const timed = await t.run({ tool: "create_reminder", args: { text: "Stretch", in_minutes: 1 } });
    expect(timed.result.detail).toBe(`Reminder #1: “Stretch” ${describeWhen(NOW + 60_000, null, NOW)}.`);
    const app = await t.run({ tool: "create_reminder", args: { text: "Post", trigger_app: "Slack|discord" } });
    expect(app.result.detail).toBe("Reminder #2: “Post” when you open Slack.");
    const labelled = await t.run({ tool: "create_reminder", args: { text: "Log", trigger_app: "code", app_label: "VS Code" } });
    expect(labelled.result.detail).toBe("Reminder #3: “Log” when you open VS Code.");
    expect(t.calls).toEqual([`schedule 1 Stretch ${NOW + 60_000}`, "schedule 2 Post 0", "schedule 3 Log 0"]);
    expect((await t.repo.getReminder(2))?.triggerApp).toBe("slack|discord");
  });

  it("remembers a proposed memory as the assistant's, linked to the conversation", async () => {
    const t = await setup();
    const { result } = await t.run({ tool: "remember", args: { content: "Likes jazz", kind: "preference" } });
    expect(result.detail).toBe("Saved memory #1.");
    expect((await t.repo.getMemory(1))).toMatchObject({
      category: "preference",
      sourceType: "mavo_suggested",
      sourceReference: "conversation:3",
      userConfirmed: true,
    });
  });

  it("stops waiting after the time limit while the write may still finish", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const t = await setup();
    let release!: () => void;
    const slow = new Promise<void>((resolve) => (release = resolve));
    const addTask = t.repo.addTask.bind(t.repo);
    t.context.repo = Object.assign(Object.create(t.repo), {
      addTask: async (title: string) => {
        await slow;
        return addTask(title);
      },
    });
    const pending = runAction({ tool: "add_task", args: { title: "late" } }, t.context);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(await pending).toMatchObject({ status: "failed", detail: "Timed out after 10000 ms" });
    release();
    await vi.waitFor(async () => expect((await t.repo.listTasks()).map((x) => x.title)).toEqual(["late"]));
    expect(await t.repo.listActions()).toHaveLength(1);
  });
});
