import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Settings } from "../../core";
import { createFakeHost } from "../testing/fakes";
import { SleepController, WAKE_GREETING, type SleepDeps } from "./sleep-controller";
import { SLEEP_TRANSITIONS, SleepStateMachine, type SleepEvent, type SleepState } from "./sleep-machine";

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
});
afterEach(() => vi.useRealTimers());

const ALL: SleepState[] = ["awake_idle", "listening", "thinking", "speaking", "sleeping", "waking", "paused"];

/** A machine put into `state` through allowed events. */
function machineIn(state: SleepState, clock = { t: 100_000 }): SleepStateMachine {
  const m = new SleepStateMachine("awake_idle", () => clock.t);
  const paths: Record<SleepState, SleepEvent[]> = {
    awake_idle: [],
    listening: [{ type: "activity", listening: true, thinking: false, speaking: false }],
    thinking: [{ type: "activity", listening: false, thinking: true, speaking: false }],
    speaking: [{ type: "activity", listening: false, thinking: false, speaking: true }],
    sleeping: [{ type: "sleep", source: "t" }],
    waking: [{ type: "sleep", source: "t" }, { type: "wake", source: "t" }],
    paused: [{ type: "pause" }],
  };
  for (const event of paths[state]) m.dispatch(event);
  expect(m.state).toBe(state);
  return m;
}

describe("SleepStateMachine", () => {
  // Each event from each state: the state it leads to (unchanged = refused).
  const EVENTS: Array<[string, SleepEvent]> = [
    ["sleep", { type: "sleep", source: "button" }],
    ["wake", { type: "wake", source: "button" }],
    ["woke", { type: "woke" }],
    ["pause", { type: "pause" }],
    ["resume", { type: "resume" }],
    ["speaking", { type: "activity", listening: true, thinking: true, speaking: true }],
    ["quiet", { type: "activity", listening: false, thinking: false, speaking: false }],
  ];
  const EXPECTED: Record<SleepState, SleepState[]> = {
    //          sleep       wake        woke          pause     resume        speaking    quiet
    awake_idle: ["sleeping", "awake_idle", "awake_idle", "paused", "awake_idle", "speaking", "awake_idle"],
    listening: ["sleeping", "listening", "listening", "paused", "listening", "speaking", "awake_idle"],
    thinking: ["sleeping", "thinking", "thinking", "paused", "thinking", "speaking", "awake_idle"],
    speaking: ["sleeping", "speaking", "speaking", "paused", "speaking", "speaking", "awake_idle"],
    sleeping: ["sleeping", "waking", "sleeping", "sleeping", "sleeping", "sleeping", "sleeping"],
    waking: ["sleeping", "waking", "awake_idle", "waking", "waking", "waking", "waking"],
    paused: ["sleeping", "paused", "paused", "paused", "awake_idle", "paused", "paused"],
  };
  it.each(ALL)("from %s every event leads where the table allows", (from) => {
    EVENTS.forEach(([, event], i) => {
      const m = machineIn(from);
      const changed = m.dispatch(event);
      expect([from, EVENTS[i][0], m.state]).toEqual([from, EVENTS[i][0], EXPECTED[from][i]]);
      expect(changed).toBe(m.state !== from);
      if (changed) expect(SLEEP_TRANSITIONS[from]).toContain(m.state);
    });
  });

  it("refuses a second wake within 3 s, even after an intervening sleep", () => {
    const clock = { t: 100_000 };
    const m = machineIn("sleeping", clock);
    const heard: string[] = [];
    m.subscribe((t) => heard.push(`${t.from}>${t.to}`));
    expect(m.dispatch({ type: "wake", source: "a" })).toBe(true);
    m.dispatch({ type: "woke" });
    m.dispatch({ type: "sleep", source: "b" });
    clock.t += 2999;
    expect(m.dispatch({ type: "wake", source: "c" })).toBe(false);
    clock.t += 1;
    expect(m.dispatch({ type: "wake", source: "d" })).toBe(true);
    expect(heard).toEqual(["sleeping>waking", "waking>awake_idle", "awake_idle>sleeping", "sleeping>waking"]);
  });

  it("counts waking as awake and only sleeping as asleep", () => {
    expect([machineIn("waking").awake, machineIn("waking").asleep]).toEqual([true, false]);
    expect([machineIn("sleeping").awake, machineIn("sleeping").asleep]).toEqual([false, true]);
    expect(machineIn("paused").awake).toBe(false);
  });
});

function setup(patch: (s: Settings) => void = () => undefined) {
  const host = createFakeHost(patch);
  const log: string[] = [];
  const deps: SleepDeps = {
    host,
    interrupt: async () => void log.push("interrupt"),
    say: (text) => void log.push(`say ${text}`),
    setMood: (mood) => void log.push(`mood ${mood}`),
    avatarSleep: async () => void log.push("avatarSleep"),
    avatarWake: async () => void log.push("avatarWake"),
    suspendBackground: async (on) => void log.push(`suspend ${on}`),
    setMicMode: async (mode) => void log.push(`mic ${mode}`),
    listenForCommand: () => void log.push("listen"),
    send: async (text) => void log.push(`send ${text}`),
  };
  const sleep = new SleepController(deps);
  return { host, log, deps, sleep };
}

describe("SleepController", () => {
  it("falls asleep across the services and stores it; a second sleep is refused", async () => {
    const { host, log, sleep } = setup((s) => {
      s.voice.wakeWord = true;
      s.voice.micMuted = false;
    });
    expect(await sleep.sleep("button")).toBe(true);
    expect(log).toEqual(["interrupt", "avatarSleep", "suspend true", "mic wake-only"]);
    expect(host.settings.get().sleep.asleep).toBe(true);
    expect(await sleep.sleep("button")).toBe(false);
    expect(log).toHaveLength(4);
  });

  it("the roamer's own sleep does not lie down again; the wake word off turns the mic off", async () => {
    const { log, sleep } = setup((s) => {
      s.voice.wakeWord = false;
    });
    await sleep.sleep("idle");
    expect(log).toEqual(["interrupt", "suspend true", "mic off"]);
  });

  it("wakes in order, greets and listens; with the wake word off the mic stays off", async () => {
    const { host, log, sleep } = setup((s) => {
      s.voice.wakeWord = false;
      s.sleep.openChatOnWake = true;
    });
    await sleep.sleep("button");
    log.length = 0;
    const states: string[] = [];
    sleep.subscribe((t) => states.push(t.to));
    expect(await sleep.wake("button")).toBe(true);
    expect(log).toEqual(["avatarWake", "mood noticed", "suspend false", "mic off", `say ${WAKE_GREETING}`, "listen"]);
    expect(host.calls).toEqual(expect.arrayContaining(['show ["companion"]', 'openPanel ["chat"]']));
    expect(states).toEqual(["waking", "awake_idle"]);
    expect(host.settings.get().sleep.asleep).toBe(false);
  });

  it.each([
    ["a command after the wake phrase is sent, without greeting", { command: " what's the time " }, ["send what's the time"]],
    ["a message wakes without greeting", { greet: false }, ["listen"]],
  ])("%s", async (_name, options, tail) => {
    const { log, sleep } = setup();
    await sleep.sleep("button");
    log.length = 0;
    await sleep.wake("wake_phrase", options);
    expect(log.slice(-tail.length)).toEqual(tail);
    expect(log.some((l) => l.startsWith("say"))).toBe(false);
  });

  it("a wake whose step fails still ends awake, not waking for good, and says it failed", async () => {
    const { deps, host, sleep } = setup();
    await sleep.sleep("button");
    const show = host.window.show;
    host.window.show = () => Promise.reject(new Error("no window"));
    await expect(sleep.wake("button")).rejects.toThrow("no window");
    expect(sleep.state).toBe("awake_idle");
    host.window.show = show;
    deps.avatarWake = () => Promise.reject(new Error("no roamer"));
    vi.advanceTimersByTime(3000);
    await sleep.sleep("button");
    await expect(sleep.wake("button")).rejects.toThrow("no roamer");
    expect(sleep.state).toBe("awake_idle");
  });

  // A failed step leaves the microphone and the stored flag as the state says.
  it.each([
    ["sleep", "interrupt", "sleeping", "mic wake-only", true],
    ["sleep", "suspendBackground", "sleeping", "mic wake-only", true],
    ["wake", "suspendBackground", "awake_idle", "mic normal", false],
    ["wake", "avatarWake", "awake_idle", "mic normal", false],
  ] as const)("%s with %s failing ends %s and reports it", async (operation, step, state, mic, stored) => {
    const { deps, host, log, sleep } = setup((s) => {
      s.voice.wakeWord = true;
      s.voice.micMuted = false;
    });
    if (operation === "wake") await sleep.sleep("button");
    log.length = 0;
    deps[step] = () => Promise.reject(new Error(`${step} broke`));
    await expect(operation === "sleep" ? sleep.sleep("button") : sleep.wake("button")).rejects.toThrow(`${step} broke`);
    expect(sleep.state).toBe(state);
    expect(log).toContain(mic);
    expect(host.settings.get().sleep.asleep).toBe(stored);
  });

  it("follows activity while awake and ignores it asleep", async () => {
    const { sleep } = setup();
    sleep.activity({ listening: false, thinking: true, speaking: false });
    expect(sleep.state).toBe("thinking");
    await sleep.sleep("button");
    sleep.activity({ listening: false, thinking: false, speaking: true });
    expect(sleep.state).toBe("sleeping");
  });

  it("toggle sleeps when awake and wakes when asleep", async () => {
    const { sleep } = setup();
    await sleep.toggle("shortcut");
    expect(sleep.asleep).toBe(true);
    await sleep.toggle("shortcut");
    expect(sleep.state).toBe("awake_idle");
  });
});
