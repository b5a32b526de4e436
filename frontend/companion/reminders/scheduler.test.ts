import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EVENTS, type Reminder } from "../../core";
import { testRepo } from "../../core/engine/test-repo";
import { createFakeHost } from "../testing/fakes";
import { fireReminder, REMINDER_TITLE } from "./fire-reminder";
import { CATCH_UP_MS, MAX_TIMER_MS, ReminderScheduler } from "./scheduler";

const START = new Date(2025, 5, 2, 8, 0).getTime();
const MIN = 60_000;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(START);
});
afterEach(() => vi.useRealTimers());

async function setup(fire?: (r: Reminder) => Promise<void> | void) {
  const { repo } = await testRepo(START);
  const fired: string[] = [];
  const scheduler = new ReminderScheduler(repo, fire ?? ((r) => void fired.push(r.text)));
  const status = async (id: number) => (await repo.getReminder(id))?.status;
  return { repo, fired, scheduler, status };
}

describe("ReminderScheduler", () => {
  it("fires a reminder when it is due and stores it as fired", async () => {
    const { repo, fired, scheduler, status } = await setup();
    const id = await repo.addReminder("stretch", START + 5 * MIN);
    await scheduler.reschedule();
    await vi.advanceTimersByTimeAsync(5 * MIN - 1);
    expect(fired).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(fired).toEqual(["stretch"]);
    expect(await status(id)).toBe("fired");
    scheduler.dispose();
  });

  it("fires overdue reminders at once, earliest first, after the machine slept through them", async () => {
    const { repo, fired, scheduler } = await setup();
    await repo.addReminder("second", START - 10 * MIN);
    await repo.addReminder("first", START - 3 * 60 * MIN);
    await scheduler.reschedule();
    expect(fired).toEqual(["first", "second"]);
    scheduler.dispose();
  });

  it("moves a daily reminder to the same time tomorrow, still pending", async () => {
    const { repo, fired, scheduler, status } = await setup();
    const nine = new Date(2025, 5, 2, 9, 0).getTime();
    const id = await repo.addReminder("pills", nine, { recurrence: "daily" });
    await scheduler.reschedule();
    await vi.advanceTimersByTimeAsync(nine - START);
    expect(fired).toEqual(["pills"]);
    expect(await status(id)).toBe("pending");
    expect((await repo.getReminder(id))?.dueAt).toBe(new Date(2025, 5, 3, 9, 0).getTime());
    // Done on a recurring reminder leaves its row as it is.
    await scheduler.complete(id);
    expect(await status(id)).toBe("pending");
    scheduler.dispose();
  });

  it("snooze moves a one-time reminder from the moment of the answer, and it fires again then", async () => {
    const { repo, fired, scheduler, status } = await setup();
    const id = await repo.addReminder("call mum", START);
    await scheduler.reschedule();
    await vi.advanceTimersByTimeAsync(2 * MIN);
    await scheduler.snooze(id, 10);
    expect(await status(id)).toBe("snoozed");
    expect((await repo.getReminder(id))?.dueAt).toBe(START + 12 * MIN);
    await vi.advanceTimersByTimeAsync(10 * MIN);
    expect(fired).toEqual(["call mum", "call mum"]);
    expect(await status(id)).toBe("fired");
    scheduler.dispose();
  });

  it("a reminder in 30 days waits on a capped timer and the catch-up check", async () => {
    const { repo, scheduler } = await setup();
    await repo.addReminder("renew passport", START + 30 * 24 * 60 * MIN);
    const timeouts = vi.spyOn(globalThis, "setTimeout");
    const intervals = vi.spyOn(globalThis, "setInterval");
    await scheduler.reschedule();
    expect(Math.max(...timeouts.mock.calls.map((c) => Number(c[1])))).toBe(MAX_TIMER_MS);
    expect(intervals.mock.calls.map((c) => c[1])).toEqual([CATCH_UP_MS]);
    scheduler.dispose();
  });

  it("a reminder that cannot be shown is not lost, the others still fire and the next timer is planned", async () => {
    let failing = true;
    const fired: string[] = [];
    const { repo, scheduler, status } = await setup((r) => {
      if (r.text === "broken" && failing) throw new Error("the window cannot show");
      fired.push(r.text);
    });
    const broken = await repo.addReminder("broken", START - MIN);
    await repo.addReminder("fine", START - MIN);
    await repo.addReminder("later", START + 5 * MIN);
    await scheduler.reschedule();
    expect(fired).toEqual(["fine"]);
    expect(await status(broken)).toBe("pending");
    failing = false;
    await vi.advanceTimersByTimeAsync(CATCH_UP_MS);
    expect(fired).toEqual(["fine", "broken"]);
    expect(await status(broken)).toBe("fired");
    await vi.advanceTimersByTimeAsync(5 * MIN);
    expect(fired).toEqual(["fine", "broken", "later"]);
    scheduler.dispose();
  });

  it("a change announced during a pass runs another pass after it", async () => {
    let scheduler!: ReminderScheduler;
    let added = false;
    const fired: string[] = [];
    const { repo } = await testRepo(START);
    scheduler = new ReminderScheduler(repo, async (r) => {
      fired.push(r.text);
      if (!added) {
        added = true;
        // Another window adds a reminder that is already due while this one fires.
        await repo.addReminder("added meanwhile", START - 1);
        void scheduler.reschedule();
      }
    });
    await repo.addReminder("first", START - MIN);
    await scheduler.reschedule();
    expect(fired).toEqual(["first", "added meanwhile"]);
    scheduler.dispose();
  });
});

describe("an answer given while the reminder is shown", () => {
  const NEXT_DAY = new Date(2025, 5, 3, 8, 0).getTime();
  it.each([
    ["snooze", "one-time", null, "snoozed", START + 10 * MIN],
    ["snooze", "daily", "daily", "snoozed", START + 10 * MIN],
    ["done", "one-time", null, "done", START],
    ["dismiss", "one-time", null, "dismissed", START],
    ["done", "daily", "daily", "pending", NEXT_DAY],
  ] as const)("%s on a %s reminder stands", async (answer, _kind, recurrence, status, dueAt) => {
    let scheduler!: ReminderScheduler;
    const { repo } = await testRepo(START);
    // The bubble is up until the notification is sent; the user answers before that.
    scheduler = new ReminderScheduler(repo, async (r) => {
      if (answer === "snooze") await scheduler.snooze(r.id, 10);
      else if (answer === "done") await scheduler.complete(r.id);
      else await scheduler.dismiss(r.id);
    });
    const id = await repo.addReminder("stretch", START, { recurrence });
    await scheduler.reschedule();
    expect(await repo.getReminder(id)).toMatchObject({ status, dueAt });
    scheduler.dispose();
  });
});

describe("a reminder that falls due while another one is shown", () => {
  it("is fired by the same pass, with no change announced", async () => {
    const fired: string[] = [];
    const { repo } = await testRepo(START);
    // Showing the first takes two seconds (the window, the notification service).
    const scheduler = new ReminderScheduler(repo, async (r) => {
      fired.push(r.text);
      await new Promise((resolve) => setTimeout(resolve, 2000));
    });
    await repo.addReminder("first", START);
    const second = await repo.addReminder("second", START + 1000);
    const pass = scheduler.reschedule();
    await vi.advanceTimersByTimeAsync(4000);
    await pass;
    expect(fired).toEqual(["first", "second"]);
    expect((await repo.getReminder(second))?.status).toBe("fired");
    scheduler.dispose();
  });
});

describe("fireReminder", () => {
  it("shows, chimes, puts the reminder in the bubble, notifies and announces the change", async () => {
    const host = createFakeHost();
    const shown: unknown[] = [];
    const chime = vi.fn();
    await fireReminder({ host, showReminder: (n) => shown.push(n), chime }, { id: 3, text: "stretch", recurring: false });
    expect(host.calls).toEqual(['show ["companion"]', `notify ${JSON.stringify([REMINDER_TITLE, "stretch"])}`]);
    expect(chime).toHaveBeenCalledOnce();
    expect(shown).toEqual([{ id: 3, text: "stretch", recurring: false }]);
    expect(host.emitted).toContainEqual(expect.objectContaining({ name: EVENTS.dataChanged, payload: "reminders" }));
  });

  it("without a notification service or a window the bubble still shows and the reminder is stored as fired", async () => {
    const host = createFakeHost((s) => (s.reminders.sound = false));
    host.notify = () => Promise.reject(new Error("No notification service is running"));
    host.window.show = () => Promise.reject(new Error("companion window missing"));
    const shown: number[] = [];
    const { repo } = await testRepo(START);
    const scheduler = new ReminderScheduler(repo, (r) =>
      fireReminder({ host, showReminder: (n) => shown.push(n.id) }, { id: r.id, text: r.text, recurring: r.recurrence !== null }),
    );
    const id = await repo.addReminder("stand up", START - MIN);
    await scheduler.reschedule();
    expect(shown).toEqual([id]);
    expect((await repo.getReminder(id))?.status).toBe("fired");
    scheduler.dispose();
  });
});
