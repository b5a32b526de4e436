import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CutOffReplyError, EVENTS, INITIAL_CHAT_STATE, ProviderError, type Settings } from "../../core";
import { createFakeHost, FakeEngine, FakeSpeech, turnResult } from "../testing/fakes";
import { ChatController, EMPTY_REPLY, NOTHING_TO_RETRY, STOPPED_NOTICE } from "./controller";
import { NOT_SAVED_NOTICE, RETRY_THINKING_MS, type WebResearch } from "./turn-runner";

const quiet = (s: Settings) => {
  s.voice.ttsEnabled = false;
};

function setup(patch: (s: Settings) => void = quiet) {
  const host = createFakeHost(patch);
  const engine = new FakeEngine();
  const tts = new FakeSpeech();
  const controller = new ChatController(host, null, tts, { engine, random: () => 0 });
  return { host, engine, tts, controller };
}

const settle = () => vi.advanceTimersByTimeAsync(0);
const broadcasts = (host: ReturnType<typeof createFakeHost>) => host.emitted.filter((e) => e.name === EVENTS.state);

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("a turn", () => {
  it("streams the reply into the state and ends with it in the messages", async () => {
    const { host, engine, controller } = setup();
    const done = controller.send("  hello there  ");
    await settle();
    expect(controller.state).toMatchObject({ busy: true, mood: "thinking", streaming: "" });
    expect(controller.state.messages).toEqual([{ role: "user", content: "hello there", hadImage: false }]);
    engine.turn.stream("Hi");
    engine.turn.stream("Hi! Nice to see you.");
    expect(controller.state).toMatchObject({ streaming: "Hi! Nice to see you.", mood: "talking" });
    engine.turn.finish(turnResult({ visible: "Hi! Nice to see you.", expression: "happy" }));
    await done;
    expect(controller.state).toMatchObject({
      busy: false,
      streaming: "",
      mood: "happy",
      caption: "Hi! Nice to see you.",
      conversationId: 7,
    });
    expect(controller.state.messages.at(-1)).toEqual({ role: "assistant", content: "Hi! Nice to see you." });
    expect(host.emitted).toContainEqual(expect.objectContaining({ name: EVENTS.dataChanged, payload: "conversations" }));
    expect(controller.emotion.state.primary).toBe("joy");
    vi.advanceTimersByTime(3500);
    expect(controller.state.mood).toBe("idle");
  });

  it("a turn that could not be stored says so, unless conversations are not kept anyway", async () => {
    for (const saveConversations of [true, false]) {
      const { engine, controller } = setup((s) => {
        quiet(s);
        s.memory.saveConversations = saveConversations;
      });
      const done = controller.send("hello");
      await settle();
      engine.turn.finish(turnResult({ visible: "Hi!" }));
      await done;
      expect(controller.state.notice).toBe(saveConversations ? NOT_SAVED_NOTICE : "");
    }
  });

  it("does nothing for blank text", async () => {
    const { engine, controller } = setup();
    await controller.send("   ");
    expect(engine.sent).toHaveLength(0);
    expect(controller.state).toBe(INITIAL_CHAT_STATE);
  });

  it("an empty reply becomes the lost-train line, recorded in the engine", async () => {
    const { engine, controller } = setup();
    const done = controller.send("hm");
    await settle();
    engine.turn.finish(turnResult({ visible: "  " }));
    await done;
    expect(engine.recorded).toEqual([EMPTY_REPLY]);
    expect(controller.state.messages.at(-1)?.content).toBe(EMPTY_REPLY);
  });

  it("a failing turn shows the provider's sentence and keeps the user message", async () => {
    const { engine, controller } = setup();
    const done = controller.send("hello");
    await settle();
    engine.turn.fail(new ProviderError("unreachable", "ollama", "connect ECONNREFUSED"));
    await done;
    expect(controller.state).toMatchObject({
      busy: false,
      mood: "error",
      error: { message: "I can't reach Ollama. Make sure it's installed and running.", code: "unreachable" },
    });
    expect(controller.state.messages).toHaveLength(1);
    expect(controller.emotion.state.primary).toBe("confused");
  });

  it("a reply the provider breaks off stays in the messages, marked cut off, beside the error", async () => {
    const { host, engine, controller } = setup();
    const done = controller.send("write a poem");
    await settle();
    engine.turn.stream("Roses are red");
    engine.turn.fail(new CutOffReplyError("Roses are red", new ProviderError("unreachable", "ollama", "connection closed")));
    await done;
    expect(controller.state.messages.map((m) => m.content)).toEqual(["write a poem", "Roses are red …"]);
    expect(controller.state).toMatchObject({ busy: false, streaming: "", mood: "error", error: { code: "unreachable" } });
    expect(host.emitted).toContainEqual(expect.objectContaining({ name: EVENTS.dataChanged, payload: "conversations" }));
  });

  it("speaks finished phrases and follows them in the caption", async () => {
    const { engine, tts, controller } = setup((s) => {
      s.voice.ttsEnabled = true;
      s.voice.muted = false;
      s.voice.ttsEngine = "system";
    });
    const done = controller.send("tell me");
    await settle();
    engine.turn.stream("First part.");
    engine.turn.finish(turnResult({ visible: "First part." }));
    await settle();
    expect(tts.spoken).toEqual(["First part."]);
    expect(controller.state.mood).toBe("thinking");
    tts.playNext();
    await done;
    expect(controller.state).toMatchObject({ speaking: false, caption: "First part.", mood: "happy" });
  });
});

describe("interruption", () => {
  it("a new message during a reply leaves the partial reply once, marked as cut off", async () => {
    const { engine, controller } = setup();
    const first = controller.send("write a poem");
    await settle();
    engine.turn.stream("Roses are red");
    const second = controller.send("actually, a joke");
    await settle();
    await first;
    engine.turn.finish(turnResult({ visible: "Why did the chicken…" }));
    await second;
    expect(controller.state.messages.map((m) => m.content)).toEqual([
      "write a poem",
      "Roses are red …",
      "actually, a joke",
      "Why did the chicken…",
    ]);
  });

  it.each(["Shh!!", "STOP.", "be quiet."])("%s while a reply streams stops it", async (phrase) => {
    const { engine, controller } = setup();
    const onInterrupt = vi.fn();
    controller.on("interrupt", onInterrupt);
    const turn = controller.send("long story please");
    await settle();
    engine.turn.stream("Once upon");
    await controller.send(phrase);
    await turn;
    expect(engine.sent).toHaveLength(1);
    expect(onInterrupt).toHaveBeenCalledOnce();
    expect(controller.state).toMatchObject({ busy: false, notice: STOPPED_NOTICE, mood: "idle", caption: "" });
    expect(controller.state.messages.map((m) => m.content)).toEqual(["long story please", "Once upon …"]);
  });

  it("a stop phrase with nothing running goes to the model", async () => {
    const { engine, controller } = setup();
    void controller.send("stop");
    await settle();
    expect(engine.sent.map((t) => t.text)).toEqual(["stop"]);
  });
});

describe("body commands", () => {
  it("answers with a canned line, moves and never reaches the engine", async () => {
    const { engine, controller } = setup();
    const onBody = vi.fn();
    const onWake = vi.fn();
    const onActivity = vi.fn();
    controller.on("bodyCommand", onBody);
    controller.on("wakeCall", onWake);
    controller.on("userActivity", onActivity);
    await controller.send("Mavo, sit down please");
    expect(onBody).toHaveBeenCalledWith("sit");
    expect(onActivity).toHaveBeenCalledOnce();
    expect(onWake).not.toHaveBeenCalled();
    expect(controller.state.messages).toEqual([
      { role: "user", content: "Mavo, sit down please" },
      { role: "assistant", content: "Okay, sitting down for a bit." },
    ]);
    expect(controller.state.caption).toBe("Okay, sitting down for a bit.");
    await controller.send("dance!");
    expect(onWake).toHaveBeenCalledOnce();
    expect(engine.sent).toHaveLength(0);
  });

  it.each(["don't go to sleep", "please stop dancing", "turn off the lights", "that's a bit of a stretch"])(
    "%j is no order: it goes to the model and she stays as she is",
    async (text) => {
      const { engine, controller } = setup();
      const onBody = vi.fn();
      controller.on("bodyCommand", onBody);
      void controller.send(text);
      await settle();
      expect(onBody).not.toHaveBeenCalled();
      expect(engine.sent.map((t) => t.text)).toEqual([text]);
    },
  );

  it("an order names her by the name the user gave her", async () => {
    const { engine, controller } = setup((s) => (quiet(s), (s.personality.name = "Luna")));
    const onBody = vi.fn();
    controller.on("bodyCommand", onBody);
    await controller.send("Luna, how about a dance?");
    expect(onBody).toHaveBeenCalledWith("dance");
    expect(engine.sent).toHaveLength(0);
  });

  it.each<[string, (s: Settings) => void, string]>([
    ["the wake phrase is off", () => undefined, "Sleepy time. Click me or press Ctrl+Alt+Z when you need me."],
    [
      "the wake phrase is off and so is the sleep shortcut",
      (s) => (s.shortcuts.toggleSleep = ""),
      "Sleepy time. Click me when you need me.",
    ],
    ["she listens for her wake phrase", (s) => ((s.voice.wakeWord = true), (s.voice.wakePhrase = "Hey Luna")), "Sleepy time. Say “Hey Luna” when you need me."],
    ["the microphone is muted", (s) => ((s.voice.wakeWord = true), (s.voice.micMuted = true)), "Sleepy time. Click me or press Ctrl+Alt+Z when you need me."],
  ])("the sleepy line says how to wake her when %s", async (_case, patch, line) => {
    const host = createFakeHost((s) => (quiet(s), patch(s)));
    const controller = new ChatController(host, null, new FakeSpeech(), { engine: new FakeEngine(), random: () => 0.9 });
    controller.on("bodyCommand", vi.fn());
    await controller.send("go to sleep");
    expect(controller.state.messages.at(-1)).toEqual({ role: "assistant", content: line });
  });

  it.each(["stretch", "check the news today"])("a reminder's text asked for is %j, neither a move nor a search", async (text) => {
    const { engine, controller, host } = setup((s) => (quiet(s), (s.search.provider = "wikipedia")));
    const onBody = vi.fn();
    controller.on("bodyCommand", onBody);
    engine.awaitsReminderText = true;
    void controller.send(text);
    await settle();
    expect(onBody).not.toHaveBeenCalled();
    expect(host.calls.filter((c) => c.startsWith("web."))).toEqual([]);
    expect(engine.sent.map((t) => [t.text, t.situational ?? []])).toEqual([[text, []]]);
  });

  it("goes to the model with a screenshot attached, or before anyone listens for body commands", async () => {
    const { engine, controller } = setup();
    void controller.send("dance");
    await settle();
    expect(engine.sent).toHaveLength(1);
    engine.turn.finish(turnResult({ visible: "ok" }));
    await settle();
    controller.on("bodyCommand", vi.fn());
    void controller.send("dance", { mimeType: "image/png", base64: "AA==" });
    await settle();
    expect(engine.sent[1]).toMatchObject({
      text: "dance",
      situational: ["The user attached a screenshot of their screen to this message."],
    });
  });
});

describe("broadcasting", () => {
  it("streamed text reaches the other window at most 15 times a second", async () => {
    const { host, engine, controller } = setup();
    void controller.send("count");
    await settle();
    const before = broadcasts(host).length;
    let text = "";
    for (let i = 0; i < 100; i++) {
      text += "x";
      engine.turn.stream(text);
      await vi.advanceTimersByTimeAsync(10);
    }
    const during = broadcasts(host).slice(before);
    expect(during.length).toBeLessThanOrEqual(15);
    expect(during.length).toBeGreaterThanOrEqual(10);
    // The latest text always goes out with the timer.
    await vi.advanceTimersByTimeAsync(66);
    expect((broadcasts(host).at(-1)?.payload as { streaming: string }).streaming).toBe(text);
  });

  it("structural changes go out at once", async () => {
    const { host, controller } = setup();
    controller.notify("hello");
    expect(broadcasts(host)).toHaveLength(1);
    await controller.handle({ type: "request-state" });
    expect(broadcasts(host)).toHaveLength(2);
  });
});

describe("new and load during a turn", () => {
  it("new ends the running turn first; its reply never lands in the new conversation", async () => {
    const { engine, controller } = setup();
    const turn = controller.send("first");
    await settle();
    engine.turn.stream("Half a rep");
    await controller.handle({ type: "new" });
    await turn;
    await vi.advanceTimersByTimeAsync(5000);
    expect(controller.state).toEqual({ ...INITIAL_CHAT_STATE, historyRead: true });
    expect(engine.newCount).toBe(1);
    expect(engine.recorded).toEqual([]);
  });

  it("load ends the running turn first and shows only the loaded messages", async () => {
    const { engine, controller } = setup();
    engine.history = [
      { role: "user", content: "old question" },
      { role: "assistant", content: "old answer" },
    ];
    const turn = controller.send("first");
    await settle();
    engine.turn.stream("Half");
    await controller.handle({ type: "load", id: 3 });
    await turn;
    await vi.advanceTimersByTimeAsync(5000);
    expect(controller.state.messages).toEqual(engine.history);
    expect(controller.state).toMatchObject({ conversationId: 3, busy: false, streaming: "" });
  });

  it("an action turn waiting on a confirmation does not write into a conversation loaded meanwhile", async () => {
    const { engine, controller } = setup();
    const answers: Array<(ok: boolean) => void> = [];
    vi.spyOn(controller, "performAction").mockImplementation(
      () =>
        new Promise((resolve) => {
          answers.push((ok) =>
            resolve({ status: ok ? "executed" : "denied", tool: "open_url", summary: "Open x", detail: "Opened." }),
          );
        }),
    );
    const turn = controller.send("open the notes app");
    await settle();
    engine.turn.finish(turnResult({ direct: "action", actions: [{ tool: "open_url", args: { url: "https://example.com" } }] }));
    await settle();
    await controller.handle({ type: "load", id: 3 });
    answers[0](true);
    await turn;
    expect(engine.recorded).toEqual([]);
    expect(controller.state.messages).toEqual([]);
  });
});

describe("commands", () => {
  it("retry resends the last input after a failure, replacing the failed user message", async () => {
    const { engine, controller } = setup();
    const first = controller.send("hello");
    await settle();
    engine.turn.fail(new Error("boom"));
    await first;
    const again = controller.handle({ type: "retry" });
    await settle();
    expect(controller.state.messages).toEqual([{ role: "user", content: "hello", hadImage: false }]);
    engine.turn.finish(turnResult({ visible: "hi" }));
    await again;
    expect(engine.sent.map((t) => t.text)).toEqual(["hello", "hello"]);
  });

  it("two retries, however they interleave, answer the failed message once", async () => {
    const { engine, tts, controller } = setup(spoken);
    const first = controller.send("hello");
    await settle();
    engine.turn.fail(new Error("boom"));
    await first;
    // Something is still being said, so the first retry has to interrupt it first.
    controller.say("One moment.");
    const retries = [controller.handle({ type: "retry" }), controller.handle({ type: "retry" })];
    await settle();
    engine.turn.finish(turnResult({ visible: "Hi." }));
    await settle();
    tts.playNext();
    await Promise.all(retries);
    expect(controller.state.messages.map((m) => `${m.role}: ${m.content}`)).toEqual(["user: hello", "assistant: Hi."]);
    expect(engine.sent.map((t) => t.text)).toEqual(["hello", "hello"]);
    await controller.handle({ type: "retry" });
    expect(engine.sent).toHaveLength(2);
  });

  it("retry while the engine is busy does nothing", async () => {
    const { engine, controller } = setup();
    void controller.send("hello");
    await settle();
    await controller.handle({ type: "retry" });
    expect(engine.sent).toHaveLength(1);
  });

  it.each([
    ["snooze", 10, null, "Snoozed “stretch” for 10 minutes."],
    ["snooze", 1, null, "Snoozed “stretch” for 1 minute."],
    ["done", 10, null, ""],
    ["snooze", 10, "database is locked", "Couldn't snooze “stretch”: database is locked"],
    ["done", 10, "database is locked", "Couldn't mark “stretch” done: database is locked"],
    ["dismiss", 10, "database is locked", "Couldn't dismiss “stretch”: database is locked"],
  ] as const)("a reminder's %s (%i min, failing: %s) closes it and tells what was done", async (action, minutes, failure, notice) => {
    const { controller } = setup((s) => {
      quiet(s);
      s.reminders.snoozeMinutes = minutes;
    });
    let seen = "";
    controller.on("reminderAction", async (id, given) => {
      seen = `${id} ${given}`;
      expect(controller.state.reminder).toBeNull();
      expect(controller.state.notice).toBe("");
      if (failure) throw new Error(failure);
    });
    controller.showReminder({ id: 4, text: "stretch", recurring: false });
    expect(controller.state).toMatchObject({ mood: "surprised", caption: "Reminder: stretch" });
    await controller.handle({ type: "reminder", id: 4, action });
    expect(controller.state).toMatchObject({ reminder: null, notice });
    expect(seen).toBe(`4 ${action}`);
  });

  it("reminders due together are offered one after another, each to be answered", async () => {
    const { controller } = setup();
    const answered: string[] = [];
    controller.on("reminderAction", (id, action) => void answered.push(`${id} ${action}`));
    controller.showReminder({ id: 1, text: "tea", recurring: false });
    controller.showReminder({ id: 2, text: "stretch", recurring: false });
    controller.showReminder({ id: 3, text: "call mum", recurring: true });
    expect(controller.state.reminder?.id).toBe(1);
    await controller.handle({ type: "reminder", id: 1, action: "done" });
    expect(controller.state).toMatchObject({ reminder: { id: 2, text: "stretch" }, caption: "Reminder: stretch" });
    await controller.handle({ type: "new" });
    expect(controller.state.reminder?.id).toBe(2);
    await controller.handle({ type: "reminder", id: 2, action: "snooze" });
    expect(controller.state.reminder?.id).toBe(3);
    await controller.handle({ type: "reminder", id: 3, action: "dismiss" });
    expect(controller.state.reminder).toBeNull();
    expect(answered).toEqual(["1 done", "2 snooze", "3 dismiss"]);
  });

  it("invoke without a greeting turns from noticed to listening", async () => {
    const { controller } = setup();
    controller.invoke({ greet: false });
    expect(controller.state.mood).toBe("noticed");
    vi.advanceTimersByTime(900);
    expect(controller.state.mood).toBe("listening");
  });

  it("open-urls opens the first five and reports a failure as a notice", async () => {
    const { host, controller } = setup();
    const opened: string[] = [];
    host.openUrl = async (url) => {
      opened.push(url);
      if (url.endsWith("2")) throw new Error("no browser");
    };
    await controller.handle({ type: "open-urls", urls: ["u1", "u2", "u3", "u4", "u5", "u6"] });
    expect(opened).toEqual(["u1", "u2", "u3", "u4", "u5"]);
    expect(controller.state.notice).toBe("Couldn't open u2: no browser");
  });
});

describe("restoring the recent conversation", () => {
  it.each([
    [1, true],
    [13, false],
  ])("updated %s h ago: restored %s", async (hoursAgo, restored) => {
    const { testRepo } = await import("../../core/engine/test-repo");
    const { repo, clock } = await testRepo();
    const id = await repo.createConversation();
    await repo.addMessage(id, "user", "hello");
    clock.advance(hoursAgo * 3_600_000);
    const engine = new FakeEngine();
    engine.history = [{ role: "user", content: "hello" }];
    const host = createFakeHost(quiet);
    const controller = new ChatController(host, repo, new FakeSpeech(), { engine, now: clock.now });
    await controller.restoreRecent();
    expect(controller.state.conversationId).toBe(restored ? id : null);
    expect(controller.state.messages).toEqual(restored ? engine.history : []);
  });
});

describe("the stored messages read at start", () => {
  it.each([
    ["none stored", false, false],
    ["an old conversation", true, false],
    ["the reading fails", true, true],
  ])("%s: the state says they were read, once it is known", async (_what, stored, fails) => {
    const { testRepo } = await import("../../core/engine/test-repo");
    const { repo, clock } = await testRepo();
    if (stored) {
      const id = await repo.createConversation();
      await repo.addMessage(id, "user", "hello");
      clock.advance(13 * 3_600_000);
    }
    if (fails) repo.listConversations = () => Promise.reject(new Error("database is locked"));
    const host = createFakeHost(quiet);
    const controller = new ChatController(host, repo, new FakeSpeech(), { engine: new FakeEngine(), now: clock.now });
    expect(controller.state.historyRead).toBe(false);
    await controller.restoreRecent().catch(() => undefined);
    expect(controller.state).toMatchObject({ historyRead: true, messages: [] });
  });
});

const spoken = (s: Settings) => {
  s.voice.ttsEnabled = true;
  s.voice.muted = false;
  s.voice.ttsEngine = "system";
};

describe("a turn replaced by the next one", () => {
  it("while its reply is still spoken, leaves the new turn's mood and speaking flag alone", async () => {
    const { engine, tts, controller } = setup(spoken);
    const first = controller.send("tell me a story");
    await settle();
    engine.turn.stream("Once upon a time.");
    engine.turn.finish(turnResult({ visible: "Once upon a time.", expression: "happy" }));
    await settle();
    tts.startNext();
    expect(controller.state.speaking).toBe(true);
    const second = controller.send("what's the plan");
    await first;
    await settle();
    expect(controller.state).toMatchObject({ busy: true, mood: "thinking" });
    await vi.advanceTimersByTimeAsync(4000);
    expect(controller.state).toMatchObject({ busy: true, mood: "thinking" });
    engine.turn.finish(turnResult({ visible: "Sunny.", expression: "curious" }));
    await settle();
    tts.playNext();
    await second;
    expect(controller.state.mood).toBe("curious");
  });

  it("while its action waits for a confirmation, sets nothing into the new turn", async () => {
    const { engine, controller } = setup();
    let answer: (ok: boolean) => void = () => undefined;
    vi.spyOn(controller, "performAction").mockImplementation(
      () =>
        new Promise((resolve) => {
          answer = (ok) => resolve({ status: ok ? "executed" : "denied", tool: "open_url", summary: "Open x", detail: "" });
        }),
    );
    const first = controller.send("open example.com and tell me");
    await settle();
    engine.turn.finish(turnResult({ visible: "Opening it.", expression: "happy", actions: [{ tool: "open_url", args: {} }] }));
    await settle();
    const second = controller.send("never mind, hi");
    await settle();
    answer(true);
    await first;
    expect(controller.state).toMatchObject({ busy: true, mood: "thinking", speaking: false });
    engine.turn.finish(turnResult({ visible: "Hi!" }));
    await second;
  });
});

describe("greetings and lines", () => {
  it("a greeting a click scheduled is dropped when a turn starts within 600 ms", async () => {
    const { engine, tts, controller } = setup(spoken);
    controller.invoke({ greet: true });
    await vi.advanceTimersByTimeAsync(300);
    void controller.send("hello");
    await vi.advanceTimersByTimeAsync(600);
    expect(tts.spoken).toEqual([]);
    expect(controller.state.caption).toBe("");
    engine.turn.stream("Hi there.");
    expect(controller.state.streaming).toBe("Hi there.");
  });

  it("a greeting with nothing in between is said after 600 ms", async () => {
    const { tts, controller } = setup(spoken);
    controller.invoke({ greet: true });
    await vi.advanceTimersByTimeAsync(600);
    expect(tts.spoken).toHaveLength(1);
    expect(controller.state.caption).toBe(tts.spoken[0]);
  });

  it("the sleep command's line survives the interrupt that falling asleep makes", async () => {
    const { controller } = setup();
    controller.on("bodyCommand", () =>
      void (async () => {
        await Promise.resolve();
        await controller.interrupt();
      })(),
    );
    await controller.send("go to sleep");
    await settle();
    expect(controller.state.caption).toBe("Okay… just a little nap. Wake me if you need me.");
  });

  it("an interrupt during a spoken line still clears its caption", async () => {
    const { tts, controller } = setup(spoken);
    controller.say("Hello there.");
    tts.startNext();
    await controller.interrupt();
    expect(controller.state).toMatchObject({ caption: "", speaking: false });
  });
});

describe("the first piece of a reply", () => {
  it("reaches the other window at once; later pieces wait for the throttle", async () => {
    const { host, engine, controller } = setup();
    void controller.send("hi");
    await settle();
    const before = broadcasts(host).length;
    engine.turn.stream("He");
    expect(broadcasts(host)).toHaveLength(before + 1);
    expect((broadcasts(host).at(-1)?.payload as { streaming: string }).streaming).toBe("He");
    engine.turn.stream("Hello");
    expect(broadcasts(host)).toHaveLength(before + 1);
    await vi.advanceTimersByTimeAsync(66);
    expect((broadcasts(host).at(-1)?.payload as { streaming: string }).streaming).toBe("Hello");
  });
});

const SOURCE = {
  n: 1,
  title: "Fox",
  url: "https://en.wikipedia.org/wiki/Fox",
  domain: "en.wikipedia.org",
  publishedAt: null,
  retrievedAt: 0,
  cited: true,
  snippetOnly: false,
};

/** Research on foxes as a web step hands it over: one source, an invented [7] dropped from the reply. */
const foxResearch = (): WebResearch => ({
  situational: ["[1] Fox facts"],
  activity: "preparing",
  finish: (visible) => ({ visible: visible.replace(" [7]", ""), message: { searchQuery: "foxes", sources: [SOURCE] } }),
});

/** The reply of that research as the state shows it. */
const foxReply = (content: string) => ({ role: "assistant", content, searchQuery: "foxes", sources: [SOURCE] });

describe("retry", () => {
  it("tells the engine the message is a resend, so it is not stored twice", async () => {
    const { engine, controller } = setup();
    const first = controller.send("hello");
    await settle();
    engine.turn.fail(new Error("boom"));
    await first;
    void controller.handle({ type: "retry" });
    await settle();
    expect(engine.sent.map((t) => t.resend ?? false)).toEqual([false, true]);
  });

  const unreachable = () => new ProviderError("unreachable", "ollama", "connection closed");
  // A controller whose "tell me a story" turn has just failed as `failure` says.
  const afterFailedStory = async (failure: () => Error = unreachable) => {
    const parts = setup();
    const failed = parts.controller.send("tell me a story");
    await settle();
    parts.engine.turn.fail(failure());
    await failed;
    return parts;
  };
  it.each([
    ["failed before any text", () => unreachable(), []],
    ["broke off after some text", () => new CutOffReplyError("Once upon a time", unreachable()), ["assistant: Once upon a time …"]],
  ])("after a turn that %s, the question shows once and the new reply takes the place of the old", async (_, failure, cutOff) => {
    const { engine, controller } = setup();
    const first = controller.send("hi");
    await settle();
    engine.turn.finish(turnResult({ visible: "Hello!" }));
    await first;
    const failed = controller.send("tell me a story");
    await settle();
    engine.turn.stream("Once upon a time");
    engine.turn.fail(failure());
    await failed;
    const again = controller.handle({ type: "retry" });
    await settle();
    const shown = () => controller.state.messages.map((m) => `${m.role}: ${m.content}`);
    // The cut-off reply stays until the new one begins.
    expect(shown()).toEqual(["user: hi", "assistant: Hello!", "user: tell me a story", ...cutOff]);
    engine.turn.stream("A dragon");
    expect(shown()).toEqual(["user: hi", "assistant: Hello!", "user: tell me a story"]);
    engine.turn.finish(turnResult({ visible: "A dragon lived in a cave." }));
    await again;
    expect(shown()).toEqual(["user: hi", "assistant: Hello!", "user: tell me a story", "assistant: A dragon lived in a cave."]);
    expect(controller.state.error).toBeNull();
  });

  it("a Retry that fails again keeps the cut-off reply; the next one answers in its place", async () => {
    const { engine, controller } = setup();
    const failed = controller.send("tell me a story");
    await settle();
    engine.turn.stream("Once upon a time");
    engine.turn.fail(new CutOffReplyError("Once upon a time", unreachable()));
    await failed;
    const shown = () => controller.state.messages.map((m) => `${m.role}: ${m.content}`);
    const first = controller.handle({ type: "retry" });
    await settle();
    engine.turn.fail(unreachable());
    await vi.advanceTimersByTimeAsync(RETRY_THINKING_MS);
    await first;
    expect(shown()).toEqual(["user: tell me a story", "assistant: Once upon a time …"]);
    expect(controller.state.error).toMatchObject({ code: "unreachable" });
    const second = controller.handle({ type: "retry" });
    await settle();
    engine.turn.finish(turnResult({ visible: "A dragon lived in a cave." }));
    await second;
    expect(shown()).toEqual(["user: tell me a story", "assistant: A dragon lived in a cave."]);
    expect(engine.sent.map((t) => [t.text, t.resend ?? false])).toEqual([
      ["tell me a story", false],
      ["tell me a story", true],
      ["tell me a story", true],
    ]);
  });

  it.each([
    // how the first turn failed, how each Retry fails, what the first and the second Retry say
    [
      () => unreachable(),
      () => unreachable(),
      "Still can't reach Ollama. Make sure it's installed and running.",
      "Still can't reach Ollama after 3 tries. Make sure it's installed and running.",
    ],
    [
      () => new CutOffReplyError("Once", new ProviderError("cut_off", "ollama", "closed")),
      () => new CutOffReplyError("Once", new ProviderError("cut_off", "ollama", "closed")),
      "The reply was cut off again. Press Retry to ask once more.",
      "The reply was cut off again after 3 tries. Press Retry to ask once more.",
    ],
    [
      () => new CutOffReplyError("Once", new ProviderError("cut_off", "ollama", "closed")),
      () => unreachable(),
      "Tried again: I can't reach Ollama. Make sure it's installed and running.",
      "Still can't reach Ollama after 3 tries. Make sure it's installed and running.",
    ],
    [() => new Error("boom"), () => new Error("boom"), "Tried again: boom", "Tried 3 times: boom"],
  ])("%#: a Retry that fails at once shows the thinking state first, then says it was a new attempt", async (first, again, said, saidNext) => {
    const { host, engine, controller } = await afterFailedStory(first);
    for (const expected of [said, saidNext]) {
      const before = broadcasts(host).length;
      const retry = controller.handle({ type: "retry" });
      await settle();
      engine.turn.fail(again());
      await vi.advanceTimersByTimeAsync(RETRY_THINKING_MS - 1);
      expect(controller.state).toMatchObject({ busy: true, mood: "thinking", error: null });
      // The other window saw the thinking state too.
      expect(broadcasts(host).slice(before).some((b) => (b.payload as { busy: boolean }).busy)).toBe(true);
      await vi.advanceTimersByTimeAsync(1);
      await retry;
      expect(controller.state).toMatchObject({ busy: false, mood: "error", error: { message: expected } });
    }
  });

  it("a Retry that takes its time to fail is not held longer", async () => {
    const { engine, controller } = await afterFailedStory();
    const retry = controller.handle({ type: "retry" });
    await vi.advanceTimersByTimeAsync(RETRY_THINKING_MS);
    engine.turn.fail(unreachable());
    await settle();
    await retry;
    expect(controller.state.error?.message).toBe("Still can't reach Ollama. Make sure it's installed and running.");
  });

  it("a message typed while a failed Retry is held is the turn that counts", async () => {
    const { engine, controller } = await afterFailedStory();
    const retry = controller.handle({ type: "retry" });
    await settle();
    engine.turn.fail(unreachable());
    await settle();
    const next = controller.send("never mind, hi");
    await vi.advanceTimersByTimeAsync(RETRY_THINKING_MS);
    engine.turn.finish(turnResult({ visible: "Hi!" }));
    await Promise.all([retry, next]);
    expect(controller.state).toMatchObject({ busy: false, error: null });
    expect(controller.state.messages.at(-1)).toMatchObject({ role: "assistant", content: "Hi!" });
  });

  it("a Retry while the reply before is still ending waits for it, then asks", async () => {
    const { engine, controller } = setup();
    // A reply whose provider does not hear the cancel ends by itself, later.
    engine.cancel = () => undefined;
    void controller.send("first");
    await settle();
    const second = controller.send("tell me a story");
    await vi.advanceTimersByTimeAsync(4_000);
    await second;
    expect(controller.state.error?.message).toBe("Mavo is still replying. Stop the current reply first.");
    expect(engine.busy).toBe(true);
    const again = controller.handle({ type: "retry" });
    await vi.advanceTimersByTimeAsync(1_000);
    engine.turn.finish(turnResult({ visible: "Done." }));
    await vi.advanceTimersByTimeAsync(100);
    // The engine refused the second message while the first still ran: the Retry's is the one it takes.
    expect(engine.sent.map((t) => [t.text, t.resend ?? false])).toEqual([
      ["first", false],
      ["tell me a story", true],
    ]);
    engine.turn.finish(turnResult({ visible: "A dragon." }));
    await again;
    expect(controller.state.messages.at(-1)).toMatchObject({ role: "assistant", content: "A dragon." });
  });

  it.each([
    ["a question alone", [{ role: "user" as const, content: "tell me a story" }], "tell me a story"],
    [
      "a question and its cut-off reply",
      [
        { role: "user" as const, content: "tell me a story" },
        { role: "assistant" as const, content: "Once …" },
      ],
      "tell me a story",
    ],
  ])("with an error on %s not asked here (a restored chat), a Retry asks the question shown", async (_, messages, asked) => {
    const { engine, controller } = setup();
    controller.set({ messages, error: { message: "I can't reach Ollama.", code: "unreachable" } });
    void controller.handle({ type: "retry" });
    await settle();
    expect(engine.sent.map((t) => [t.text, t.resend])).toEqual([[asked, true]]);
    expect(controller.state.messages.filter((m) => m.role === "user")).toHaveLength(1);
  });

  it("with an error and no question left to answer, a Retry says so", async () => {
    const { engine, controller } = setup();
    controller.set({ messages: [{ role: "assistant", content: "Hi!" }], error: { message: "I can't reach Ollama.", code: "unreachable" } });
    await controller.handle({ type: "retry" });
    expect(engine.sent).toHaveLength(0);
    expect(controller.state).toMatchObject({ error: null, notice: NOTHING_TO_RETRY });
  });

  it("a Retry with no error here sends the state again, for a window that still shows one", async () => {
    const { host, engine, controller } = setup();
    const first = controller.send("hello");
    await settle();
    engine.turn.finish(turnResult({ visible: "Hi!" }));
    await first;
    const before = broadcasts(host).length;
    await controller.handle({ type: "retry" });
    expect(engine.sent).toHaveLength(1);
    expect(broadcasts(host)).toHaveLength(before + 1);
  });

  it("started again since a failure, with no error of its own, a Retry (the panel's) asks the question the chat ends on", async () => {
    const { engine, controller } = setup();
    engine.history = [
      { role: "user", content: "tell me a story" },
      { role: "assistant", content: "Once …" },
    ];
    await controller.handle({ type: "load", id: 7 });
    // Pressed twice, as the bubble and the panel may: asked once.
    void controller.handle({ type: "retry" });
    void controller.handle({ type: "retry" });
    await settle();
    expect(engine.sent.map((t) => [t.text, t.resend])).toEqual([["tell me a story", true]]);
    expect(controller.state.messages.map((m) => m.content)).toEqual(["tell me a story", "Once …"]);
  });

  it("a research turn answers again from the sources it found, without searching again", async () => {
    const { engine, controller } = setup();
    const searches = vi.fn(async () => foxResearch());
    controller.plugs.webStep = { run: searches };
    const failed = controller.send("search the web for foxes");
    await settle();
    engine.turn.fail(unreachable());
    await failed;
    const again = controller.handle({ type: "retry" });
    await settle();
    expect(searches).toHaveBeenCalledTimes(1);
    expect(engine.sent[1].situational).toEqual(["[1] Fox facts"]);
    engine.turn.finish(turnResult({ visible: "Foxes are canids [1]." }));
    await again;
    expect(controller.state.messages.at(-1)).toEqual(foxReply("Foxes are canids [1]."));
  });
});

describe("a research reply cut off mid-stream", () => {
  it.each([
    ["by the provider", (engine: FakeEngine) => engine.turn.fail(new CutOffReplyError("Foxes are canids [1]", new ProviderError("unreachable", "ollama", "closed")))],
    ["by the user", (_: FakeEngine, controller: ChatController) => controller.handle({ type: "cancel" })],
  ])("keeps its sources when cut off %s", async (_, cut) => {
    const { engine, controller } = setup();
    controller.plugs.webStep = { run: async () => foxResearch() };
    const turn = controller.send("search the web for foxes");
    await settle();
    engine.turn.stream("Foxes are canids [1] [7]");
    await cut(engine, controller);
    await turn;
    expect(controller.state.messages.at(-1)).toEqual(foxReply("Foxes are canids [1] …"));
  });
});

describe("plugs for later services", () => {
  it("a web step that answers the turn itself ends it without the engine", async () => {
    const { engine, controller } = setup();
    controller.plugs.webStep = {
      run: async () => {
        controller.set({ messages: controller.state.messages, busy: false }, true);
        return "done";
      },
    };
    await controller.send("open wikipedia");
    expect(engine.sent).toHaveLength(0);
    expect(controller.state.busy).toBe(false);
  });

  it("research reaches the engine as notes, its reply loses its actions and gains the sources", async () => {
    const { engine, controller } = setup();
    const performed = vi.spyOn(controller, "performAction");
    controller.plugs.webStep = {
      run: async () => ({
        situational: ["[1] A source"],
        activity: "preparing",
        finish: (visible) => ({ visible: visible.replace(" [7]", ""), message: { searchQuery: "cats" } }),
      }),
    };
    const done = controller.send("search for cats");
    await settle();
    expect(engine.sent[0].situational).toEqual(["[1] A source"]);
    expect(controller.state.activity).toBe("preparing");
    engine.turn.stream("Cats [1] purr [7].");
    expect(controller.state.activity).toBeNull();
    engine.turn.finish(turnResult({ visible: "Cats [1] purr [7].", actions: [{ tool: "add_task", args: { title: "x" } }] }));
    await done;
    expect(performed).not.toHaveBeenCalled();
    expect(controller.state.messages.at(-1)).toEqual({ role: "assistant", content: "Cats [1] purr.", searchQuery: "cats" });
  });

  it("a segmenter and a delta hook plugged in after start are used by the next turn", async () => {
    const { engine, tts, controller } = setup(spoken);
    const deltas: string[] = [];
    controller.plugs.onSpeechDelta = (piece) => deltas.push(piece);
    controller.plugs.speechText = {
      createSegmenter: () => ({ push: (text) => [text], flush: () => [] }),
      toSpeakable: (text) => text.toUpperCase(),
    };
    void controller.send("talk");
    await settle();
    engine.turn.stream("Hi.");
    engine.turn.stream("Hi. Bye.");
    expect(deltas).toEqual(["Hi.", " Bye."]);
    expect(tts.spoken).toEqual(["HI.", " BYE."]);
  });
});

describe("silencing a spoken reply", () => {
  const silencers: [string, (controller: ChatController, host: ReturnType<typeof createFakeHost>) => Promise<void>][] = [
    ["Stop speaking", (controller) => controller.handle({ type: "stop-speaking" })],
    // The toolbar's Mute stops speech, then flips the setting.
    [
      "Mute Mavo",
      async (controller, host) => {
        await controller.handle({ type: "stop-speaking" });
        await host.settings.update((draft) => {
          draft.voice.muted = true;
        });
      },
    ],
    // Muted from the panel: the settings' follower stops the phrase playing; the plan drops the rest.
    [
      "muted elsewhere",
      async (controller, host) => {
        await host.settings.update((draft) => {
          draft.voice.muted = true;
        });
        controller.tts.stop();
      },
    ],
  ];

  it.each(silencers)("%s: nothing more of the reply is spoken, its text stays", async (_name, silence) => {
    const { host, engine, tts, controller } = setup(spoken);
    controller.plugs.speechText = {
      createSegmenter: () => ({ push: (text) => [text], flush: () => [] }),
      toSpeakable: (text) => text.trim(),
    };
    // A router that synthesizes one phrase after the other, so later ones wait in the plan.
    tts.capabilities = { prefetch: false };
    const done = controller.send("tell me a long story");
    await settle();
    engine.turn.stream("One.");
    engine.turn.stream("One. Two.");
    engine.turn.stream("One. Two. Three.");
    await settle();
    tts.startNext();
    expect(tts.spoken).toEqual(["One."]);
    expect(controller.state.speaking).toBe(true);

    await silence(controller, host);
    await settle();
    // Phrases already in the plan and phrases still to come are all dropped.
    engine.turn.stream("One. Two. Three. Four.");
    engine.turn.finish(turnResult({ visible: "One. Two. Three. Four." }));
    await settle();
    for (let i = 0; i < 5; i++) tts.playNext();
    await done;
    expect(tts.spoken).toEqual(["One."]);
    expect(controller.state).toMatchObject({ speaking: false, busy: false });
    expect(controller.state.messages.at(-1)).toEqual({ role: "assistant", content: "One. Two. Three. Four." });
  });

  it("after a stop, the next reply is spoken again", async () => {
    const { engine, tts, controller } = setup(spoken);
    const first = controller.send("hello");
    await settle();
    await controller.handle({ type: "stop-speaking" });
    engine.turn.stream("Hi there.");
    engine.turn.finish(turnResult({ visible: "Hi there." }));
    await first;
    expect(tts.spoken).toEqual([]);
    const second = controller.send("again");
    await settle();
    engine.turn.stream("Hello again.");
    engine.turn.finish(turnResult({ visible: "Hello again." }));
    await settle();
    tts.playNext();
    await second;
    expect(tts.spoken).toEqual(["Hello again."]);
  });
});
