import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EVENTS } from "../../core";
import { testRepo } from "../../core/engine/test-repo";
import { createFakeHost, FakeEngine, FakeSpeech, turnResult } from "../testing/fakes";
import { actionReplyText, AWARENESS_NEEDED, toSecondPerson } from "./action-replies";
import { CONFIRM_TIMEOUT_MS } from "./confirmations";
import { ChatController } from "./controller";
import { NO_DATABASE } from "./turn-actions";

async function setup(withRepo = true) {
  const host = createFakeHost((s) => {
    s.voice.ttsEnabled = false;
  });
  const repo = withRepo ? (await testRepo()).repo : null;
  const engine = new FakeEngine();
  const controller = new ChatController(host, repo, new FakeSpeech(), { engine });
  return { host, repo, controller, engine };
}

const dataKeys = (host: ReturnType<typeof createFakeHost>) =>
  host.emitted.filter((e) => e.name === EVENTS.dataChanged).map((e) => e.payload);

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("confirmation of an action", () => {
  it.each([
    ["accepted", true, "executed", "✓ "],
    ["declined", false, "denied", "Not done: You declined."],
  ] as const)("%s", async (_name, ok, status, notice) => {
    const { repo, controller } = await setup();
    const running = controller.performAction("add_task", { title: "water the plants" }, true);
    await vi.advanceTimersByTimeAsync(0);
    const shown = controller.state.confirm;
    expect(shown).toMatchObject({ id: 1, tool: "add_task" });
    expect(controller.state.mood).toBe("listening");
    await controller.handle({ type: "confirm", id: shown!.id, ok });
    const result = await running;
    expect(result.status).toBe(status);
    expect(controller.state).toMatchObject({ confirm: null, mood: "idle" });
    expect(controller.state.notice.startsWith(notice)).toBe(true);
    expect((await repo!.listTasks()).length).toBe(ok ? 1 : 0);
  });

  it("unanswered for 120 s counts as declined", async () => {
    const { controller } = await setup();
    const running = controller.performAction("add_task", { title: "x" }, true);
    await vi.advanceTimersByTimeAsync(CONFIRM_TIMEOUT_MS - 1);
    expect(controller.state.confirm).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect((await running).detail).toBe("You declined.");
    expect(controller.state.notice).toBe("Not done: You declined.");
    expect(controller.state.confirm).toBeNull();
  });

  it("several wait in a queue; answering one clears only that one", async () => {
    const { controller } = await setup();
    const first = controller.askConfirm("open_url", "Open a");
    const second = controller.askConfirm("open_url", "Open b");
    expect(controller.state.confirm?.id).toBe(2);
    await controller.handle({ type: "confirm", id: 1, ok: true });
    await expect(first).resolves.toBe(true);
    expect(controller.state.confirm).toMatchObject({ id: 2, summary: "Open b" });
    expect(controller.state.mood).toBe("listening");
    // A second answer to the same id finds no waiter.
    await controller.handle({ type: "confirm", id: 1, ok: false });
    expect(controller.state.confirm?.id).toBe(2);
    await controller.handle({ type: "confirm", id: 2, ok: false });
    await expect(second).resolves.toBe(false);
    expect(controller.state.confirm).toBeNull();
    // Ids are never reused.
    void controller.askConfirm("open_url", "Open c");
    expect(controller.state.confirm?.id).toBe(3);
  });
});

describe("a reminder tied to an app while Desktop awareness is off", () => {
  const terminal = { text: "stand up", trigger_app: "gnome-terminal-server|xterm", app_label: "Terminal" };

  it.each([
    [false, `✓ Remind you: “stand up”. ${AWARENESS_NEEDED}`],
    [true, "✓ Remind you: “stand up”"],
  ])("awareness on %s: the notice says %s", async (awarenessOn, notice) => {
    const { host, controller } = await setup();
    host.settings.get().awareness.enabled = awarenessOn;
    const result = await controller.performAction("create_reminder", terminal, false);
    expect(result.status).toBe("executed");
    expect(controller.state.notice).toBe(notice);
  });

  it("the reply of the turn that sets it says so, and how to turn awareness on", async () => {
    const { engine, controller } = await setup();
    const turn = controller.send("remind me to stand up when I open the terminal");
    await vi.advanceTimersByTimeAsync(0);
    engine.turn.finish(turnResult({ direct: "action", actions: [{ tool: "create_reminder", args: terminal }] }));
    await turn;
    expect(controller.state.messages.at(-1)).toEqual({
      role: "assistant",
      content: `Okay! I'll remind you to stand up when you open Terminal. ${AWARENESS_NEEDED}`,
    });
  });

  it("the confirmation card says so before it is allowed", async () => {
    const { controller } = await setup();
    const running = controller.performAction("create_reminder", terminal, true);
    await vi.advanceTimersByTimeAsync(0);
    expect(controller.state.confirm?.summary).toBe(`Remind you: “stand up”. ${AWARENESS_NEEDED}`);
    await controller.handle({ type: "confirm", id: controller.state.confirm!.id, ok: true });
    await running;
  });

  it("a reminder in some minutes says nothing of awareness", async () => {
    const { controller } = await setup();
    const running = controller.performAction("create_reminder", { text: "stretch", in_minutes: 10 }, true);
    await vi.advanceTimersByTimeAsync(0);
    expect(controller.state.confirm?.summary).toBe("Remind you: “stretch”");
    await controller.handle({ type: "confirm", id: controller.state.confirm!.id, ok: true });
    await running;
  });
});

describe("performing actions", () => {
  it("a denied add_task still announces tasks and actions", async () => {
    const { host, controller } = await setup();
    host.settings.get().tools.granted = [];
    const result = await controller.performAction("add_task", { title: "x" }, false);
    expect(result.status).toBe("denied");
    expect(dataKeys(host)).toEqual(["actions", "tasks"]);
  });

  it("a completed task makes the companion excited", async () => {
    const { repo, controller } = await setup();
    await repo!.addTask("write report");
    const result = await controller.performAction("complete_task", { title: "write report" }, false);
    expect(result.status).toBe("executed");
    expect(controller.emotion.state).toMatchObject({ primary: "excited" });
    expect(controller.emotion.state.intensity).toBeCloseTo(0.9, 2);
  });

  it("without a database every action fails at once", async () => {
    const { host, controller } = await setup(false);
    const result = await controller.performAction("add_task", { title: "x" }, false);
    expect(result).toEqual({ status: "failed", tool: "add_task", summary: "add_task", detail: NO_DATABASE });
    expect(dataKeys(host)).toEqual([]);
    // A model reply's action has no reply text of its own: the notice is how the user learns of it.
    expect(controller.state.notice).toBe("Couldn't do that: Mavo's database is unavailable, so nothing was saved.");
  });

  it("an action that ran is reported done even when its log row cannot be written", async () => {
    const { repo, controller } = await setup();
    repo!.logAction = () => Promise.reject(new Error("database is locked"));
    const result = await controller.performAction("add_task", { title: "water the plants" }, false);
    expect(result.status).toBe("executed");
    expect(controller.state.notice).toMatch(/^✓ /);
    expect((await repo!.listTasks()).map((t) => t.title)).toEqual(["water the plants"]);
  });

  it("sends the user's words to no Ollama on another machine", async () => {
    const { host, controller } = await setup();
    await host.settings.update((draft) => {
      draft.ai.providers.ollama.model = "llama3.2:3b";
      draft.ai.providers.ollama.baseUrl = "https://ollama.example.net";
    });
    const asked: string[] = [];
    host.transport.request = (request) => {
      asked.push(request.url);
      return Promise.reject(new Error("offline"));
    };
    await controller.learnFrom("I love green tea and my sister is called Ana");
    expect(asked).toEqual([]);
  });

  it("learns nothing without a usable local model", async () => {
    const { repo, controller } = await setup();
    await controller.learnFrom("I love green tea and my sister is called Ana");
    expect(await repo!.listMemories()).toEqual([]);
  });
});

describe("reply texts", () => {
  const executed = (tool: string, detail = "done") => ({ status: "executed" as const, tool, summary: tool, detail });
  const terminal = { text: "stand up", trigger_app: "gnome-terminal-server|xterm", app_label: "Terminal" };
  it.each([
    [executed("create_reminder"), { text: "call mum", trigger_app: "spotify", app_label: "Spotify" }, "Okay! I'll remind you to call mum when you open Spotify."],
    [executed("create_reminder"), { text: "call mum", trigger_app: "spotify" }, "Okay! I'll remind you to call mum when you open spotify."],
    [executed("create_reminder"), { text: "stretch", in_minutes: 10 }, "Okay! I'll remind you to stretch in 10 minutes."],
    [executed("add_task"), { title: "buy milk" }, "Added “buy milk” to your tasks."],
    [executed("complete_task"), { title: "buy milk" }, "Marked “buy milk” as done. Nice!"],
    [executed("remember", "Saved."), {}, "Saved."],
    [{ status: "denied" as const, tool: "x", summary: "x", detail: "You declined." }, {}, "Okay, I won't."],
    [{ status: "denied" as const, tool: "x", summary: "x", detail: "Permission not granted." }, {}, "Permission not granted."],
    [{ status: "failed" as const, tool: "x", summary: "x", detail: "disk full" }, {}, "Sorry, that didn't work: disk full"],
  ])("%#", (result, args, text) => {
    expect(actionReplyText(result, args, true)).toBe(text);
  });

  it.each([
    // args, Desktop awareness on, the reply
    [terminal, false, `Okay! I'll remind you to stand up when you open Terminal. ${AWARENESS_NEEDED}`],
    [terminal, true, "Okay! I'll remind you to stand up when you open Terminal."],
    // A timed reminder fires whatever awareness does.
    [{ text: "stretch", in_minutes: 10 }, false, "Okay! I'll remind you to stretch in 10 minutes."],
  ])("%j with awareness on: %s", (args, awarenessOn, text) => {
    expect(actionReplyText(executed("create_reminder"), args, awarenessOn)).toBe(text);
  });

  it.each([
    ["The user likes green tea", "you like green tea"],
    ["The user's favourite colour is green", "your favourite colour is green"],
    ["the user is a nurse", "you're a nurse"],
    ["The user has two cats", "you have two cats"],
    ["The user watches anime", "you watch anime"],
    ["The user studies law", "you study law"],
    ["The user plays chess", "you play chess"],
    ["The user does yoga", "you do yoga"],
    ["Ana is the user's sister", "Ana is the user's sister"],
  ])("%s -> %s", (fact, spoken) => {
    expect(toSecondPerson(fact)).toBe(spoken);
  });
});
