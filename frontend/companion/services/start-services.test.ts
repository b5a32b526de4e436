import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EVENTS, readDiagnostics, type Settings } from "../../core";
import { createFakeHost, FakeSpeech, type FakeHost } from "../testing/fakes";
import { logOllamaStart, RESTARTED_LINE, startServices } from "./start-services";

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** A window as the desktop keeps it on a 1280 x 800 screen: where it was put, each move told to whoever listens. */
function fakeWindow(host: FakeHost, at: { x: number; y: number }) {
  let moved: (p: { x: number; y: number }) => void = () => undefined;
  const win = {
    position: at,
    moves: [] as { x: number; y: number }[],
    /** Where a drag puts it, as the moves under the pointer tell it. */
    dragTo(p: { x: number; y: number }) {
      win.position = p;
      moved(p);
    },
  };
  host.window.screenBounds = async () => ({ area: { x: 0, y: 0, width: 1280, height: 800 }, size: { width: 300, height: 470 } });
  host.window.getPosition = async () => win.position;
  host.window.setPosition = async (x, y) => {
    win.position = { x, y };
    win.moves.push(win.position);
    moved(win.position);
  };
  host.window.onMoved = async (handler) => {
    moved = handler;
    return () => undefined;
  };
  return win;
}

const onboarded = (s: Settings) => {
  s.onboardingComplete = true;
  s.ai.provider = "openai";
  s.voice.ttsEnabled = false;
};

describe("startServices", () => {
  it("starts without a database and shows the companion", async () => {
    const host = createFakeHost(onboarded);
    const services = await startServices(host, new FakeSpeech());
    expect(services.repo).toBeNull();
    expect(services.reminders).toBeNull();
    expect(host.calls).toContain('show ["companion"]');
    expect(host.calls).toContain("setSize [300,470]");
    expect(host.calls).toContain("syncTray [false,false]");
    expect(host.calls.filter((c) => c.startsWith("shortcuts.register")).length).toBe(7);
  });

  it("never waits on the keyring: a key question left unanswered holds up nothing of the start", async () => {
    const host = createFakeHost(onboarded);
    const asked: string[] = [];
    host.secrets.status = (provider) => {
      asked.push(provider);
      return new Promise<string | null>(() => undefined);
    };
    const started = await Promise.race([
      startServices(host, new FakeSpeech()).then(() => "started"),
      vi.advanceTimersByTimeAsync(5_000).then(() => "waiting"),
    ]);
    expect(started).toBe("started");
    expect(asked.length).toBeGreaterThan(0);
    expect(host.calls).toContain('show ["companion"]');
  });

  it("says that it restarted when the host reloaded it after its web process ended", async () => {
    const host = createFakeHost(onboarded);
    const services = await startServices(host, new FakeSpeech());
    expect(services.controller.state.caption).toBe("");
    host.deliver(EVENTS.restarted, null);
    expect(services.controller.state.caption).toBe(RESTARTED_LINE);
  });

  it("on first run keeps the companion hidden and opens onboarding; finishing it shows the companion", async () => {
    const host = createFakeHost((s) => {
      s.voice.ttsEnabled = false;
    });
    await startServices(host, new FakeSpeech());
    expect(host.calls).toContain('openPanel ["onboarding"]');
    expect(host.calls).not.toContain('show ["companion"]');
    await host.settings.update((draft) => {
      draft.onboardingComplete = true;
    });
    expect(host.calls).toContain('show ["companion"]');
  });

  it("tells the user once, in the bubble, that nothing is saved and what the host set aside", async () => {
    const host = createFakeHost(onboarded);
    host.openDb = () => Promise.reject(new Error("file is not a database"));
    host.startupNotices = ["Mavo's settings file was damaged, so Mavo started with its default settings."];
    const services = await startServices(host, new FakeSpeech());
    expect(services.controller.state.notice).toBe(
      "Mavo's settings file was damaged, so Mavo started with its default settings. " +
        "Mavo can't save conversations or memories right now: its database mavo.db couldn't be opened " +
        "(file is not a database). The file was left as it is.",
    );
    // The bubble goes; the badge stays.
    expect(services.databaseProblem).toMatch(/^Mavo can't save conversations or memories right now/);
  });

  it("on a first run leaves the notices to the panel, the first window shown", async () => {
    const host = createFakeHost((s) => {
      s.voice.ttsEnabled = false;
    });
    host.startupNotices = ["Kept as /x."];
    const services = await startServices(host, new FakeSpeech());
    expect(services.controller.state.notice).toBe("");
  });

  it("hands chat commands from either window to the controller", async () => {
    const host = createFakeHost(onboarded);
    const services = await startServices(host, new FakeSpeech());
    host.deliver(EVENTS.command, { type: "stop-speaking" });
    await vi.advanceTimersByTimeAsync(0);
    expect(services.controller.state.mood).toBe("idle");
    host.deliver(EVENTS.command, { type: "send", text: "Mavo, sit down" });
    await vi.advanceTimersByTimeAsync(0);
    expect(services.body.get().seated).toBe(true);
  });

  it("tray pause sets exactly one year and clears it the second time", async () => {
    const host = createFakeHost(onboarded);
    await startServices(host, new FakeSpeech());
    const now = Date.now();
    host.deliver(EVENTS.trayPause, null);
    await vi.advanceTimersByTimeAsync(0);
    expect(host.settings.get().proactive.pausedUntil).toBe(now + 365 * 86_400_000);
    host.deliver(EVENTS.trayPause, null);
    await vi.advanceTimersByTimeAsync(0);
    expect(host.settings.get().proactive.pausedUntil).toBeNull();
  });

  it.each([
    [EVENTS.trayPause, "pause check-ins"],
    [EVENTS.trayAwareness, "pause desktop awareness"],
  ])("a tray item (%s) whose change is refused says it couldn't %s", async (event, what) => {
    const host = createFakeHost((s) => {
      onboarded(s);
      s.awareness.enabled = true;
    });
    const services = await startServices(host, new FakeSpeech());
    host.settings.update = () => Promise.reject(new Error("The file settings.json could not be saved."));
    host.deliver(event, null);
    await vi.advanceTimersByTimeAsync(0);
    expect(services.controller.state.notice).toBe(`Couldn't ${what}: The file settings.json could not be saved.`);
  });

  it("an expired check-in pause is cleared at start and the tray is told it is off", async () => {
    const host = createFakeHost((s) => {
      onboarded(s);
      s.proactive.pausedUntil = Date.now() - 60_000;
    });
    await startServices(host, new FakeSpeech());
    await vi.advanceTimersByTimeAsync(0);
    expect(host.settings.get().proactive.pausedUntil).toBeNull();
    expect(host.calls.filter((c) => c.startsWith("syncTray"))).not.toContain("syncTray [true,false]");
    // The tray's next "Pause check-ins" starts a new pause instead of clearing the stale one.
    const now = Date.now();
    host.deliver(EVENTS.trayPause, null);
    await vi.advanceTimersByTimeAsync(0);
    expect(host.settings.get().proactive.pausedUntil).toBe(now + 365 * 86_400_000);
    expect(host.calls.at(-1)).toBe("syncTray [true,false]");
  });

  it("a running pause is marked in the tray and cleared when its time comes", async () => {
    const host = createFakeHost((s) => {
      onboarded(s);
      s.proactive.pausedUntil = Date.now() + 5_000;
    });
    await startServices(host, new FakeSpeech());
    expect(host.calls).toContain("syncTray [true,false]");
    await vi.advanceTimersByTimeAsync(4_999);
    expect(host.settings.get().proactive.pausedUntil).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(host.settings.get().proactive.pausedUntil).toBeNull();
    expect(host.calls.filter((c) => c.startsWith("syncTray")).at(-1)).toBe("syncTray [false]");
  });

  it("a confirmation lifts click-through until it is answered", async () => {
    const host = createFakeHost(onboarded);
    const services = await startServices(host, new FakeSpeech());
    host.deliver(EVENTS.clickThrough, true);
    const answer = services.controller.askConfirm("open_url", "Open x");
    await vi.advanceTimersByTimeAsync(0);
    expect(host.calls.at(-1)).toBe("setClickThrough [false]");
    host.deliver(EVENTS.clickThrough, false);
    await services.controller.handle({ type: "confirm", id: 1, ok: true });
    await answer;
    expect(host.calls.at(-1)).toBe("setClickThrough [true]");
  });

  it("stores a dragged position 400 ms after the last move", async () => {
    const host = createFakeHost(onboarded);
    let moved: (p: { x: number; y: number }) => void = () => undefined;
    host.window.onMoved = async (handler) => {
      moved = handler;
      return () => undefined;
    };
    host.window.getPosition = async () => ({ x: 30, y: 40 }); // where the drag left the window
    await startServices(host, new FakeSpeech());
    moved({ x: 10, y: 20 });
    await vi.advanceTimersByTimeAsync(300);
    moved({ x: 30, y: 40 });
    await vi.advanceTimersByTimeAsync(399);
    expect(host.settings.get().companion.position).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(host.settings.get().companion.position).toEqual({ x: 30, y: 40 });
  });
});

describe("a settings write of the companion's own that fails", () => {
  const REASON = "The settings file could not be written.";
  const PAUSE_MS = 5_000;
  const none = () => undefined;
  it.each<[string, (s: Settings) => void, (host: FakeHost) => void]>([
    ["save the click-through setting", none, (host) => host.deliver(EVENTS.clickThrough, true)],
    // The window's own report of a move, as a drag leaves it.
    ["save where Mavo stands", none, (host) => void host.window.setPosition(705, 401)],
    ["end the check-in pause", (s) => void (s.proactive.pausedUntil = Date.now() + PAUSE_MS), none],
  ])("%s: says so in the bubble and in the diagnostics", async (what, seed, act) => {
    localStorage.clear();
    const host = createFakeHost((s) => {
      onboarded(s);
      seed(s);
    });
    fakeWindow(host, { x: 500, y: 330 });
    const services = await startServices(host, new FakeSpeech());
    host.settings.update = () => Promise.reject(new Error(REASON));
    act(host);
    await vi.advanceTimersByTimeAsync(PAUSE_MS + 1_000);
    const text = `Couldn't ${what}: ${REASON}`;
    expect(services.controller.state.notice).toBe(text);
    expect(readDiagnostics().map((entry) => entry.message)).toContain(text);
  });
});

describe("a question asked while click-through is on", () => {
  it("lifts click-through, and says so when the window refuses", async () => {
    localStorage.clear();
    const host = createFakeHost(onboarded);
    const services = await startServices(host, new FakeSpeech());
    host.deliver(EVENTS.clickThrough, true);
    await vi.advanceTimersByTimeAsync(0);
    host.window.setClickThrough = () => Promise.reject(new Error("The window manager said no."));
    void services.controller.askConfirm("open_url", "Open example.com");
    await vi.advanceTimersByTimeAsync(0);
    const text = "Couldn't turn click-through off to let you answer: The window manager said no.";
    expect(services.controller.state.notice).toBe(text);
    expect(readDiagnostics()[0]).toMatchObject({ source: "companion", message: text });
  });
});

describe("companion life", () => {
  it("“sleep” typed puts it to sleep with its line kept; a click wakes it", async () => {
    const host = createFakeHost(onboarded);
    const services = await startServices(host, new FakeSpeech());
    host.deliver(EVENTS.command, { type: "send", text: "go to sleep" });
    await vi.advanceTimersByTimeAsync(100);
    expect(services.sleep?.asleep).toBe(true);
    expect(services.roam.roamer?.state).toBe("sleeping");
    expect(host.settings.get().sleep.asleep).toBe(true);
    expect(services.controller.state.caption).toMatch(/nap|Sleepy time/);
    services.controller.invoke({ greet: true });
    await vi.advanceTimersByTimeAsync(100);
    expect(services.sleep?.state).toBe("awake_idle");
    expect(host.settings.get().sleep.asleep).toBe(false);
  });

  it("a message wakes a sleeping companion and is answered", async () => {
    const host = createFakeHost(onboarded);
    const services = await startServices(host, new FakeSpeech());
    await services.sleep?.sleep("button");
    void services.controller.send("what's the time");
    await vi.advanceTimersByTimeAsync(100);
    expect(services.sleep?.state).not.toBe("sleeping");
    expect(services.controller.state.messages.at(-1)).toMatchObject({ role: "user", content: "what's the time" });
  });

  type Started = Awaited<ReturnType<typeof startServices>>;
  const typed = (text: string) => (host: FakeHost) => host.deliver(EVENTS.command, { type: "send", text });
  it.each<[string, string, boolean, (host: FakeHost, services: Started) => void]>([
    ["“go to sleep” typed", "put Mavo fully to sleep", false, typed("go to sleep")],
    ["“wake up” typed", "wake Mavo fully", true, typed("wake up")],
    ["a message", "wake Mavo fully", true, typed("what's the time")],
    [
      "the wake phrase",
      "wake Mavo fully",
      true,
      (_host, services) => (services.handsFree as unknown as { onWakePhrase: (command: string) => void }).onWakePhrase(""),
    ],
  ])("%s that can't store the change says it couldn't %s, in the bubble and the diagnostics", async (_name, what, asleep, act) => {
    localStorage.clear();
    const host = createFakeHost(onboarded);
    const services = await startServices(host, new FakeSpeech());
    if (asleep) await services.sleep.sleep("button");
    await vi.advanceTimersByTimeAsync(4_000);
    host.settings.update = () => Promise.reject(new Error("The settings file could not be written."));
    act(host, services);
    await vi.advanceTimersByTimeAsync(100);
    const text = `Couldn't ${what}: The settings file could not be written.`;
    expect(services.sleep.asleep).toBe(!asleep);
    expect(readDiagnostics().map((entry) => entry.message)).toContain(text);
    expect(services.controller.state.notice).toBe(text);
  });

  it("starts asleep when the stored state says so", async () => {
    const host = createFakeHost((s) => {
      onboarded(s);
      s.sleep.asleep = true;
    });
    const services = await startServices(host, new FakeSpeech());
    expect(services.sleep?.asleep).toBe(true);
  });

  it("a roamer lying down after its idle time puts the companion to sleep; its walks are not stored as the position", async () => {
    const host = createFakeHost((s) => {
      onboarded(s);
      s.companion.idle = { mode: "sleep", wanderAfterMin: 2, sleepAfterMin: 1 };
    });
    const win = fakeWindow(host, { x: 500, y: 330 });
    const services = await startServices(host, new FakeSpeech());
    await vi.advanceTimersByTimeAsync(60_000 + 10_000);
    expect(services.roam.roamer?.state).toBe("sleeping");
    expect(services.sleep?.asleep).toBe(true);
    expect(win.position.x).toBe(980);
    await vi.advanceTimersByTimeAsync(1000);
    expect(host.settings.get().companion.position).toBeNull();
  });

  it("on a first run she roams only once the guide showed her, and a reply brings her back to where she showed", async () => {
    const host = createFakeHost((s) => {
      s.voice.ttsEnabled = false;
      s.companion.idle = { mode: "roam", wanderAfterMin: 2, sleepAfterMin: 10 };
    });
    // Never shown and never placed, a window reads 0, 0.
    const win = fakeWindow(host, { x: 0, y: 0 });
    const { moves } = win;
    host.window.show = async () => host.deliver(EVENTS.companionVisibility, true);
    const services = await startServices(host, new FakeSpeech());
    const first = { ...win.position };
    expect(first).toEqual({ x: 932, y: 330 });
    // Three minutes in the guide, a settings change of her idle behaviour among them.
    await vi.advanceTimersByTimeAsync(60_000);
    await host.settings.update((draft) => void (draft.companion.idle.wanderAfterMin = 1));
    await vi.advanceTimersByTimeAsync(120_000);
    expect(moves).toHaveLength(1);
    await host.settings.update((draft) => void (draft.onboardingComplete = true));
    await vi.advanceTimersByTimeAsync(50_000);
    expect([moves.length, services.roam.roamer.state]).toEqual([1, "home"]);
    // A first reply (an error one here: no provider is set up), then a wander and another reply.
    void services.controller.send("hello");
    await vi.advanceTimersByTimeAsync(1_000);
    expect(win.position).toEqual(first);
    await vi.advanceTimersByTimeAsync(70_000);
    expect(services.roam.roamer.state).toBe("wandering");
    void services.controller.send("come back");
    await vi.advanceTimersByTimeAsync(15_000);
    expect([services.roam.roamer.state, win.position]).toEqual(["home", first]);
  });

  it("the panel opening over her sends her beside it, its closing back home; her stored place stays the user's", async () => {
    const home = { x: 400, y: 200 };
    const host = createFakeHost((s) => {
      onboarded(s);
      s.companion.position = home;
    });
    const win = fakeWindow(host, home);
    const services = await startServices(host, new FakeSpeech());
    await vi.advanceTimersByTimeAsync(1_000);
    let panel: { x: number; y: number; width: number; height: number } | null = { x: 300, y: 100, width: 600, height: 650 };
    host.window.panelArea = async () => panel;
    host.deliver(EVENTS.panelVisibility, true);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(win.position).toEqual({ x: 0, y: 200 });
    expect(services.roam.roamer.state).toBe("home");
    expect(host.settings.get().companion.position).toEqual(home);
    panel = null;
    host.deliver(EVENTS.panelVisibility, false);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(win.position).toEqual(home);
    expect(host.settings.get().companion.position).toEqual(home);
    expect(win.moves.length).toBeGreaterThan(2);
  });

  it("a window the host would not show has no place of hers: she never roams from it", async () => {
    const host = createFakeHost((s) => {
      onboarded(s);
      s.companion.idle = { mode: "roam", wanderAfterMin: 1, sleepAfterMin: 3 };
    });
    const win = fakeWindow(host, { x: 0, y: 0 });
    host.window.show = () => Promise.reject(new Error("no display"));
    const services = await startServices(host, new FakeSpeech());
    const placed = win.moves.length;
    await vi.advanceTimersByTimeAsync(5 * 60_000);
    void services.controller.send("hello");
    await vi.advanceTimersByTimeAsync(15_000);
    expect([win.moves.length, services.roam.roamer.state]).toEqual([placed, "home"]);
  });

  // Her walks, caught halfway.
  it.each<[string, (s: Settings) => void, (services: Awaited<ReturnType<typeof startServices>>) => Promise<void>]>([
    ["back home", (s) => void (s.companion.idle = { mode: "roam", wanderAfterMin: 1, sleepAfterMin: 10 }), async (services) => {
      await vi.advanceTimersByTimeAsync(75_000);
      expect(services.roam.roamer.state).toBe("wandering");
      // A click on her calls her back.
      services.controller.invoke({ greet: false });
      await vi.advanceTimersByTimeAsync(1_000);
    }],
    ["to the edge to sleep", (s) => void (s.companion.idle = { mode: "sleep", wanderAfterMin: 2, sleepAfterMin: 1 }), async () => {
      await vi.advanceTimersByTimeAsync(61_000);
    }],
    ["to a wander spot", (s) => void (s.companion.idle = { mode: "roam", wanderAfterMin: 1, sleepAfterMin: 10 }), async (services) => {
      await vi.advanceTimersByTimeAsync(61_000);
      expect(services.roam.roamer.state).toBe("walking");
    }],
  ])("a drag on her walk %s is stored as her place, and she stays there", async (_name, idle, walkHalfway) => {
    const host = createFakeHost((s) => {
      onboarded(s);
      idle(s);
      // Far from every spot she walks to, so each walk lasts a few seconds.
      s.companion.position = { x: 20, y: 40 };
    });
    const win = fakeWindow(host, { x: 0, y: 0 });
    const services = await startServices(host, new FakeSpeech());
    await walkHalfway(services);
    expect(["walking", "waking"]).toContain(services.roam.roamer.state);
    // The moves under the pointer, as a drag makes them.
    services.roam.roamer.grabbed();
    for (const at of [{ x: 500, y: 300 }, { x: 705, y: 401 }]) win.dragTo(at);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(host.settings.get().companion.position).toEqual({ x: 705, y: 401 });
    void services.controller.send("hello");
    await vi.advanceTimersByTimeAsync(15_000);
    expect([services.roam.roamer.state, win.position]).toEqual(["home", { x: 705, y: 401 }]);
  });

  it("with a database a due reminder fires: bubble, notification, stored as fired; Done in the bubble announces it", async () => {
    const { openFtsDb } = await import("../../core/data/test-db");
    const db = openFtsDb();
    const host = createFakeHost(onboarded);
    host.openDb = async () => db;
    const services = await startServices(host, new FakeSpeech());
    const id = await services.repo!.addReminder("drink water", Date.now() + 5_000);
    host.deliver(EVENTS.dataChanged, "reminders");
    await vi.advanceTimersByTimeAsync(5_000);
    expect(services.controller.state.reminder).toEqual({ id, text: "drink water", recurring: false });
    expect(host.calls).toContain(`notify ${JSON.stringify(["Mavo · Reminder", "drink water"])}`);
    expect((await services.repo!.getReminder(id))?.status).toBe("fired");
    await services.controller.handle({ type: "reminder", id, action: "done" });
    expect((await services.repo!.getReminder(id))?.status).toBe("done");
    expect(host.emitted.filter((e) => e.name === EVENTS.dataChanged && e.payload === "reminders").length).toBeGreaterThan(1);
  });

  it("wires awareness into the work context, follows its settings and the tray's pause", async () => {
    const host = createFakeHost((s) => {
      onboarded(s);
      s.awareness.enabled = true;
    });
    const services = await startServices(host, new FakeSpeech());
    expect(host.calls).toContain("awareness.set [true,true,[]]");
    host.deliver(EVENTS.foreground, { exe: "firefox", title: "Docs", pid: 3, excluded: false, at: Date.now(), name: "firefox", nameFrom: "exe" });
    expect(services.controller.workContext()).toMatchObject({ app: { name: "Firefox" }, title: "Docs" });
    host.deliver(EVENTS.trayAwareness, null);
    await vi.advanceTimersByTimeAsync(0);
    expect(host.calls.at(-1)).toBe("awareness.set [false,true,[]]");
    expect(services.controller.workContext()).toBeNull();
    await services.sleep?.sleep("test");
    expect(host.calls.filter((c) => c.startsWith("awareness.set")).at(-1)).toBe("awareness.set [false,true,[]]");
  });

  it("the tray's awareness pause does nothing while awareness is off", async () => {
    const host = createFakeHost(onboarded);
    const services = await startServices(host, new FakeSpeech());
    const sets = host.calls.filter((c) => c.startsWith("awareness.set")).length;
    host.deliver(EVENTS.trayAwareness, null);
    await vi.advanceTimersByTimeAsync(0);
    expect(host.settings.get().awareness).toMatchObject({ enabled: false, paused: false });
    expect(host.calls.filter((c) => c.startsWith("awareness.set")).length).toBe(sets);
    // A pause stored before awareness was turned off shows no paused dot.
    await host.settings.update((s) => void (s.awareness.paused = true));
    const seen: boolean[] = [];
    services.awareness?.subscribe((state) => seen.push(state.paused));
    expect(seen.at(-1)).toBe(false);
  });

  it("a send from the panel counts as user activity for check-ins", async () => {
    const host = createFakeHost((s) => {
      onboarded(s);
      s.proactive.mode = "gentle";
    });
    const services = await startServices(host, new FakeSpeech());
    expect(services.proactive).not.toBeNull();
    host.deliver(EVENTS.command, { type: "send", text: "hello" });
    expect((services.proactive as unknown as { state: { lastUserActivityAt: number | null } }).state.lastUserActivityAt).toBe(Date.now());
  });
});

describe("the local model server's start in the diagnostics", () => {
  it.each([
    ["running", "note"],
    ["started", "note"],
    ["remote", "note"],
    ["not_installed", "error"],
    ["no_response", "error"],
  ] as const)("%s is kept as a %s", (status, kind) => {
    localStorage.clear();
    logOllamaStart(status);
    const entry = readDiagnostics().find((e) => e.source === "ollama");
    expect(entry?.message).toBe(`startup: ${status}`);
    expect(entry?.kind === "note" ? "note" : "error").toBe(kind);
  });
});
