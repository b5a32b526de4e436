import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EVENTS, initialCheckInState, type ForegroundApp, type CheckInState } from "../../core";
import { parseReminder } from "../../core/data";
import { testRepo } from "../../core/engine/test-repo";
import { createFakeHost, type FakeHost } from "../../core/testing";
import { AwarenessService, type AwarenessSnapshot } from "./awareness-service";

const START = Date.UTC(2025, 5, 2, 12, 0, 0);
const MIN = 60_000;

const record = (exe: string, title = "", excluded = false): ForegroundApp => ({
  exe,
  title,
  pid: 7,
  excluded,
  at: Date.now(),
  name: exe,
  nameFrom: "exe",
});

async function setup(options: { front?: ForegroundApp | null; mode?: string; repo?: boolean; fullscreen?: boolean } = {}) {
  let front = options.front ?? null;
  let failNext: Error | null = null;
  const host: FakeHost = createFakeHost({
    label: "companion",
    settings: (s) => {
      s.awareness.enabled = true;
      s.proactive.mode = options.mode ?? "reactive";
      s.proactive.quietHours.enabled = false;
    },
    awarenessSet: async () => {
      if (failNext) throw failNext;
      return front;
    },
    fullscreenBusy: async () => options.fullscreen === true,
  });
  const { repo } = options.repo === false ? { repo: null } : await testRepo(START);
  const fired: [number, string][] = [];
  const hints: string[] = [];
  let proactive: CheckInState = initialCheckInState();
  const service = new AwarenessService(host, repo, {
    fireAppReminder: (id, text) => fired.push([id, text]),
    hint: (text) => hints.push(text),
    proactiveState: () => proactive,
  });
  const seen: AwarenessSnapshot[] = [];
  service.subscribe((s) => seen.push(s));
  const show = async (r: ForegroundApp) => {
    host.deliver(EVENTS.foreground, r);
    await flush();
  };
  return {
    host,
    repo,
    service,
    fired,
    hints,
    seen,
    show,
    setFront: (r: ForegroundApp | null) => void (front = r),
    failNextSet: (e: Error) => void (failNext = e),
    setProactive: (p: CheckInState) => void (proactive = p),
  };
}

// The reminder and hint steps wait on the database, whose promises run between timer ticks.
async function flush() {
  for (let i = 0; i < 5; i++) await vi.advanceTimersByTimeAsync(0);
}

describe("AwarenessService", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["Date", "setTimeout", "clearTimeout"] });
    vi.setSystemTime(START);
  });
  afterEach(() => vi.useRealTimers());

  it("a reminder's application already in front fires at once, then at most every 30 minutes", async () => {
    const t = await setup({ front: record("Spotify") });
    const id = await t.repo!.addReminder("stretch", START, { triggerApp: "spotify.exe" });
    await t.service.apply(t.host.settings.get());
    await flush();
    expect(t.fired).toEqual([[id, "stretch"]]);
    expect(t.service.context?.app?.name).toBe("Spotify");
    for (const exe of ["code", "spotify", "code", "spotify"]) await t.show(record(exe));
    expect(t.fired).toHaveLength(1);
    vi.setSystemTime(START + 31 * MIN);
    await t.show(record("code"));
    await t.show(record("spotify"));
    expect(t.fired).toEqual([
      [id, "stretch"],
      [id, "stretch"],
    ]);
    // The reminder stays open for later switches.
    expect((await t.repo!.getReminder(id))?.status).toBe("pending");
  });

  it("a terminal reminder fires for Linux terminals, one an interpreter runs included", async () => {
    const t = await setup();
    const parsed = parseReminder("when I open the terminal remind me to stand up");
    const id = await t.repo!.addReminder("stand up", START, { triggerApp: parsed?.kind === "app" ? parsed.app : "" });
    await t.service.apply(t.host.settings.get());
    const terminator: ForegroundApp = { ...record("python3"), name: "Terminator", nameFrom: "windowClass" };
    for (const front of [record("gnome-terminal-server"), record("firefox-esr"), terminator]) {
      vi.setSystemTime(Date.now() + 31 * MIN);
      await t.show(front);
    }
    expect(t.fired).toEqual([
      [id, "stand up"],
      [id, "stand up"],
    ]);
    expect(t.service.context?.app).toMatchObject({ name: "Terminator", category: "terminal" });
  });

  it("a title change, the companion's own window and a private window fire nothing", async () => {
    const t = await setup();
    await t.repo!.addReminder("check mail", START, { triggerApp: "firefox|thunderbird" });
    await t.service.apply(t.host.settings.get());
    await t.show(record("thunderbird", "Inbox", true));
    expect(t.service.context).toMatchObject({ app: { key: "thunderbird" }, title: "", excluded: true });
    expect(t.fired).toEqual([]);
    await t.show(record("thunderbird", "Drafts"));  // same app, now not private: no switch
    expect(t.fired).toEqual([]);
    const before = t.service.context;
    await t.show(record("mavo", "Mavo"));
    expect(t.service.context).toEqual(before);
  });

  it("changing only the titles setting re-sends the settings but fires no reminder again", async () => {
    const t = await setup({ front: record("firefox", "News") });
    await t.repo!.addReminder("read", START, { triggerApp: "firefox" });
    await t.service.apply(t.host.settings.get());
    await flush();
    await t.host.settings.update((d) => void (d.awareness.includeTitles = false));
    t.setFront(record("firefox", ""));
    await t.service.apply(t.host.settings.get());
    await flush();
    expect(t.host.calls.filter((c) => c.startsWith("awareness.set"))).toEqual([
      'awareness.set [true,true,[]]',
      'awareness.set [true,false,[]]',
    ]);
    expect(t.fired).toHaveLength(1);
    expect(t.service.context?.title).toBe("");
  });

  it("turning off or suspending drops the listener and empties the context", async () => {
    const t = await setup({ front: record("code", "main.ts"), mode: "focus" });
    await t.service.apply(t.host.settings.get());
    t.service.setScreenSummary("Editing code.", "VS Code");
    expect(t.service.context?.screen?.summary).toBe("Editing code.");
    await t.service.setSuspended(true);
    expect(t.service.context).toBeNull();
    expect(t.seen.at(-1)).toMatchObject({ active: false, context: { app: null, screen: null, focusMode: true } });
    await t.show(record("firefox"));
    expect(t.seen.at(-1)?.context.app).toBeNull();
    expect(t.host.calls.at(-1)).toBe('awareness.set [false,true,[]]');
    await t.service.setSuspended(false);
    expect(t.service.context?.app?.key).toBe("code");
  });

  it("a refused awareness_set leaves everything as it was", async () => {
    const t = await setup({ front: record("code") });
    await t.service.apply(t.host.settings.get());
    t.failNextSet(new Error("Exclusion list is too long"));
    await expect(t.service.apply(t.host.settings.get())).rejects.toThrow("Exclusion list is too long");
    expect(t.service.isActive).toBe(true);
    expect(t.service.context?.app?.key).toBe("code");
  });

  describe("task hints in task-aware mode", () => {
    it("names an overdue task once in two hours", async () => {
      const t = await setup({ mode: "task-aware" });
      await t.repo!.addTask("file taxes", START - 60 * MIN);
      await t.repo!.addTask("later", START + 60 * MIN);
      await t.service.apply(t.host.settings.get());
      await t.show(record("firefox"));
      expect(t.hints).toEqual(["Quick heads-up: \u201cfile taxes\u201d is past its due time. Want to tackle it or move it?"]);
      await t.show(record("code"));
      expect(t.hints).toHaveLength(1);
      vi.setSystemTime(START + 121 * MIN);
      await t.show(record("firefox"));
      expect(t.hints).toHaveLength(2);
    });

    it("keeps quiet in quiet hours without starting the two hours", async () => {
      const t = await setup({ mode: "task-aware" });
      await t.repo!.addTask("file taxes", START - 60 * MIN);
      await t.host.settings.update((d) => (d.proactive.quietHours = { enabled: true, start: "00:00", end: "23:59" }));
      await t.service.apply(t.host.settings.get());
      await t.show(record("firefox"));
      expect(t.hints).toEqual([]);
      await t.host.settings.update((d) => void (d.proactive.quietHours.enabled = false));
      await t.show(record("code"));
      expect(t.hints).toHaveLength(1);
    });

    it("asks about full-screen use itself, and respects the user's recent activity", async () => {
      const busy = await setup({ mode: "task-aware", fullscreen: true });
      await busy.repo!.addTask("file taxes", START - 60 * MIN);
      await busy.service.apply(busy.host.settings.get());
      await busy.show(record("firefox"));
      expect(busy.hints).toEqual([]);

      const chatting = await setup({ mode: "task-aware" });
      await chatting.repo!.addTask("file taxes", START - 60 * MIN);
      chatting.setProactive({ ...initialCheckInState(), lastUserActivityAt: START - 5 * MIN });
      await chatting.service.apply(chatting.host.settings.get());
      await chatting.show(record("firefox"));
      expect(chatting.hints).toEqual([]);
    });

    it("offers a project's next step only in a code editor", async () => {
      const t = await setup({ mode: "task-aware" });
      const id = await t.repo!.upsertProject("Mavo", { nextSteps: "wire the screen worker" });
      expect(id).toBeTruthy();
      await t.service.apply(t.host.settings.get());
      await t.show(record("firefox"));
      expect(t.hints).toEqual([]);
      await t.show(record("code"));
      expect(t.hints).toEqual(["Back to coding? Last time you noted the next step for Mavo: wire the screen worker"]);
    });

    it("gives none in other modes or without a database", async () => {
      const gentle = await setup({ mode: "gentle" });
      await gentle.repo!.addTask("file taxes", START - 60 * MIN);
      await gentle.service.apply(gentle.host.settings.get());
      await gentle.show(record("firefox"));
      expect(gentle.hints).toEqual([]);
      const noDb = await setup({ mode: "task-aware", repo: false });
      await noDb.service.apply(noDb.host.settings.get());
      await noDb.show(record("code"));
      expect(noDb.hints).toEqual([]);
      expect(noDb.service.context?.app?.key).toBe("code");
    });
  });
});
