import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EVENTS } from "../../core";
import { testRepo } from "../../core/engine/test-repo";
import { createFakeHost, FakeEngine, FakeSpeech } from "../testing/fakes";
import { actionReplyText, toSecondPerson } from "./action-replies";
import { CONFIRM_TIMEOUT_MS } from "./confirmations";
import { ChatController } from "./controller";
import { NO_DATABASE } from "./turn-actions";

async function setup(withRepo = true) {
  const host = createFakeHost((s) => {
    s.voice.ttsEnabled = false;
  });
  const repo = withRepo ? (await testRepo()).repo : null;
  const controller = new ChatController(host, repo, new FakeSpeech(), { engine: new FakeEngine() });
  return { host, repo, controller };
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
    expect(actionReplyText(result, args)).toBe(text);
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
