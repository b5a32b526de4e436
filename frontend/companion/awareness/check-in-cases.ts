// The check-in rules and the scheduler's timing, run by one test file per
// time zone. Times are local wall-clock times, turned into instants inside
// the tests after the file has chosen its zone.
import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultSettings, initialCheckInState, inQuietHours, mayCheckIn, nextCheckInAt, parseHHMM, type Settings } from "../../core";
import { CHECK_IN_STATE_KEY, loadCheckInState, ProactiveScheduler } from "./check-in-scheduler";

type Local = [year: number, month: number, day: number, hour: number, minute?: number];
export const local = ([y, mo, d, h, mi = 0]: Local): number => new Date(y, mo - 1, d, h, mi).getTime();

const MIN = 60_000;

function settingsWith(patch: (p: Settings["proactive"]) => void): Settings {
  const s = defaultSettings();
  s.proactive.quietHours.enabled = false;
  patch(s.proactive);
  return s;
}

class MemoryStorage {
  items = new Map<string, string>();
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
}

export function defineCheckInCases(zone: string, day: Local): void {
  const at = (h: number, m = 0, plusDays = 0): number => local([day[0], day[1], day[2] + plusDays, h, m]);

  describe(`check-in rules in ${zone}`, () => {
    afterEach(() => vi.useRealTimers());

    it("parses two-digit clock times only", () => {
      expect([parseHHMM("00:00"), parseHHMM("23:59"), parseHHMM("09:05")]).toEqual([0, 1439, 545]);
      for (const bad of ["24:00", "9:00", "12:60", "12:5", " 12:00", "ab:cd"]) expect(parseHHMM(bad)).toBeNull();
    });

    it.each([
      ["23:30 inside a span past midnight", [23, 30], "22:00", "08:00", true],
      ["07:59 inside it", [7, 59], "22:00", "08:00", true],
      ["08:00 after it", [8, 0], "22:00", "08:00", false],
      ["21:59 before it", [21, 59], "22:00", "08:00", false],
      ["a daytime span", [13, 0], "12:00", "14:00", true],
      ["equal ends", [10, 0], "10:00", "10:00", false],
      ["an unparsable end", [23, 0], "22:00", "24:00", false],
      ["a one-digit hour", [23, 0], "9:00", "22:30", false],
    ] as const)("quiet hours: %s", (_name, [h, m], start, end, quiet) => {
      expect(inQuietHours(new Date(at(h, m)), start, end)).toBe(quiet);
    });

    it("refuses by the first rule that applies", () => {
      const state = initialCheckInState();
      const now = at(12);
      const reason = (patch: (p: Settings["proactive"]) => void, s = state) => {
        const d = mayCheckIn(settingsWith(patch), s, now);
        return d.allowed ? "allowed" : d.reason;
      };
      expect(reason((p) => void (p.mode = "reactive"))).toBe("Proactive messages are off.");
      expect(reason((p) => void (p.mode = "off"))).toBe("Proactive messages are off.");
      expect(reason((p) => void (p.mode = "focus"))).toBe("Focus mode.");
      expect(reason((p) => ((p.mode = "gentle"), (p.pausedUntil = now + 1)))).toBe("Paused.");
      expect(reason((p) => ((p.mode = "gentle"), (p.quietHours = { enabled: true, start: "11:00", end: "13:00" })))).toBe("Quiet hours.");
      expect(reason((p) => void (p.mode = "gentle"), { ...state, fullscreenBusy: true })).toBe(
        "A full-screen app or presentation is active.",
      );
      expect(reason((p) => ((p.mode = "gentle"), (p.allowDuringFullscreen = true)), { ...state, fullscreenBusy: true })).toBe("allowed");
      expect(reason((p) => void (p.mode = "scheduled"), { ...state, lastProactiveAt: now - 59 * MIN })).toBe("Cooldown.");
      expect(reason((p) => void (p.mode = "task-aware"), { ...state, lastUserActivityAt: now - 9 * MIN })).toBe("You were just chatting.");
      expect(reason((p) => void (p.mode = "gentle"), { ...state, lastProactiveAt: now - 60 * MIN, lastUserActivityAt: now - 10 * MIN })).toBe(
        "allowed",
      );
    });

    it("plans scheduled check-ins at the listed local times", () => {
      const s = settingsWith((p) => ((p.mode = "scheduled"), (p.scheduledTimes = ["17:30", "bad", "09:00"])));
      const st = initialCheckInState();
      expect(nextCheckInAt(s, st, at(10))).toBe(at(17, 30));
      expect(nextCheckInAt(s, st, at(18))).toBe(at(9, 0, 1));
      expect(nextCheckInAt(s, st, at(17, 30))).toBe(at(9, 0, 1));
      const paused = settingsWith((p) => ((p.mode = "scheduled"), (p.scheduledTimes = ["18:00"]), (p.pausedUntil = at(12, 0, 1))));
      expect(nextCheckInAt(paused, st, at(10))).toBe(at(12, 0, 1));
      for (const times of [[], ["24:00", "7:00"]]) {
        expect(nextCheckInAt(settingsWith((p) => ((p.mode = "scheduled"), (p.scheduledTimes = times))), st, at(10))).toBeNull();
      }
      for (const mode of ["off", "reactive", "focus", "task-aware"]) {
        expect(nextCheckInAt(settingsWith((p) => void (p.mode = mode)), st, at(10))).toBeNull();
      }
    });

    it("gentle: an hour after the start, then an hour after the user's message", () => {
      vi.useFakeTimers();
      vi.setSystemTime(at(9));
      const s = settingsWith((p) => void (p.mode = "gentle"));
      const lines: string[] = [];
      const scheduler = new ProactiveScheduler({
        getSettings: () => s,
        isFullscreenBusy: async () => false,
        checkIn: (line) => lines.push(line),
        storage: new MemoryStorage(),
        random: () => 0,
      });
      scheduler.reschedule();
      vi.setSystemTime(at(9, 30));
      scheduler.noteUserActivity();
      vi.advanceTimersByTime(60 * MIN - 1);
      expect(lines).toEqual([]);
      return vi.advanceTimersByTimeAsync(1).then(() => {
        expect(lines).toEqual(["Hey, just checking in. How's it going?"]);
        expect(scheduler.state.lastProactiveAt).toBe(at(10, 30));
        scheduler.stop();
      });
    });

    it("gentle with a 5-minute spacing retries each minute until the user has been quiet for 10", async () => {
      vi.useFakeTimers();
      vi.setSystemTime(at(14));
      const s = settingsWith((p) => ((p.mode = "gentle"), (p.minIntervalMinutes = 5)));
      const fired: number[] = [];
      const scheduler = new ProactiveScheduler({
        getSettings: () => s,
        isFullscreenBusy: async () => false,
        checkIn: () => fired.push(Date.now()),
        storage: null,
      });
      scheduler.noteUserActivity();
      await vi.advanceTimersByTimeAsync(9 * MIN);
      expect(fired).toEqual([]);
      await vi.advanceTimersByTimeAsync(1 * MIN);
      expect(fired).toEqual([at(14, 10)]);
      scheduler.stop();
    });

    it.each([60, 5])("a full-screen app moves the next attempt 10 minutes on (interval %i)", async (interval) => {
      vi.useFakeTimers();
      vi.setSystemTime(at(15));
      const s = settingsWith((p) => ((p.mode = "gentle"), (p.minIntervalMinutes = interval)));
      const storage = new MemoryStorage();
      storage.setItem(CHECK_IN_STATE_KEY, JSON.stringify({ lastProactiveAt: at(13), lastUserActivityAt: at(13, 30) }));
      let busy = true;
      const fired: number[] = [];
      const scheduler = new ProactiveScheduler({
        getSettings: () => s,
        isFullscreenBusy: async () => busy,
        checkIn: () => fired.push(Date.now()),
        storage,
      });
      await scheduler.fire();
      expect(fired).toEqual([]);
      expect(scheduler.state.fullscreenBusy).toBe(true);
      busy = false;
      await vi.advanceTimersByTimeAsync(10 * MIN - 1000);
      expect(fired).toEqual([]);
      await vi.advanceTimersByTimeAsync(1000);
      expect(fired).toEqual([at(15, 10)]);
      // The back-off itself was never stored; the real check-in was.
      expect(JSON.parse(storage.getItem(CHECK_IN_STATE_KEY)!).lastProactiveAt).toBe(at(15, 10));
      scheduler.stop();
    });

    it("a failing full-screen query counts as not busy; a scheduled time inside the cooldown is refused", async () => {
      vi.useFakeTimers();
      vi.setSystemTime(at(9));
      const s = settingsWith((p) => ((p.mode = "scheduled"), (p.scheduledTimes = ["09:30", "10:00", "11:00"])));
      const fired: number[] = [];
      const scheduler = new ProactiveScheduler({
        getSettings: () => s,
        isFullscreenBusy: () => Promise.reject(new Error("no display")),
        checkIn: () => fired.push(Date.now()),
        storage: null,
      });
      scheduler.reschedule();
      await vi.advanceTimersByTimeAsync(2 * 60 * MIN);
      expect(fired).toEqual([at(9, 30), at(11)]);
      expect(scheduler.state.fullscreenBusy).toBe(false);
      scheduler.stop();
    });

    it("never arms a timer below a second or above the timer limit", () => {
      vi.useFakeTimers();
      vi.setSystemTime(at(9));
      const spy = vi.spyOn(globalThis, "setTimeout");
      const s = settingsWith((p) => ((p.mode = "gentle"), (p.pausedUntil = at(9) + 400 * 86_400_000)));
      const scheduler = new ProactiveScheduler({ getSettings: () => s, isFullscreenBusy: async () => false, checkIn: () => undefined, storage: null });
      scheduler.reschedule();
      expect(spy.mock.calls.at(-1)?.[1]).toBe(2_147_483_647);
      s.proactive.pausedUntil = null;
      s.proactive.mode = "scheduled";
      s.proactive.scheduledTimes = [];
      scheduler.reschedule();
      expect(scheduler.pending).toBe(false);
      spy.mockRestore();
    });
  });

  describe("stored check-in times", () => {
    it.each([
      ["valid", { lastProactiveAt: 5, lastUserActivityAt: 7 }, [5, 7]],
      ["text instead of a number", { lastProactiveAt: "soon", lastUserActivityAt: 7 }, [null, 7]],
      ["not finite or nested", { lastProactiveAt: null, lastUserActivityAt: { at: 3 } }, [null, null]],
    ])("%s", (_name, stored, [proactive, activity]) => {
      const storage = new MemoryStorage();
      storage.setItem(CHECK_IN_STATE_KEY, JSON.stringify(stored));
      const state = loadCheckInState(storage);
      expect([state.lastProactiveAt, state.lastUserActivityAt]).toEqual([proactive, activity]);
      expect(state.fullscreenBusy).toBe(false);
    });

    it("ignores unreadable content", () => {
      for (const raw of ["not json", "[1,2]", "42"]) {
        const storage = new MemoryStorage();
        storage.setItem(CHECK_IN_STATE_KEY, raw);
        expect(loadCheckInState(storage)).toEqual(initialCheckInState());
      }
    });
  });
}
