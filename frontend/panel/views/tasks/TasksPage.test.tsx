import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { EVENTS } from "../../../core";
import { announced, panelFixture, renderPanel } from "../../testing";
import { TasksPage } from "./TasksPage";

const HOUR = 3_600_000;

/** A time as the datetime-local field takes it. */
const local = (ms: number) => {
  const d = new Date(ms);
  const p = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}`;
};

async function open(arrange?: (repo: NonNullable<Awaited<ReturnType<typeof panelFixture>>["repo"]>) => Promise<void>) {
  const fixture = await panelFixture();
  await arrange?.(fixture.repo!);
  await renderPanel(<TasksPage />, fixture);
  await act(async () => undefined);
  return fixture;
}

const card = (title: string) => screen.getByRole("heading", { name: title }).closest("section")!;

/** What a control is described by, as assistive technology reads it. */
const description = (element: HTMLElement) =>
  (element.getAttribute("aria-describedby") ?? "")
    .split(/\s+/)
    .map((id) => (id ? document.getElementById(id)?.textContent : null))
    .filter(Boolean)
    .join(" ");

// A write the database refuses, as a full disk does: SQLite's own sentence comes back.
const FULL = "database or disk is full";
const refuse = (fixture: Awaited<ReturnType<typeof open>>, change: string, table: string) =>
  fixture.db!.raw.exec(`CREATE TRIGGER refuse BEFORE ${change} ON ${table} BEGIN SELECT RAISE(ABORT, '${FULL}'); END`);

describe("a change the database refuses", () => {
  it.each([
    ["adding a task", "Tasks", "INSERT", "tasks", async () => {
      fireEvent.change(screen.getByLabelText("New task"), { target: { value: "Buy oat milk" } });
      await act(async () => fireEvent.submit(screen.getByLabelText("New task").closest("form")!));
      expect((screen.getByLabelText("New task") as HTMLInputElement).value).toBe("Buy oat milk");
    }],
    ["ticking a task", "Tasks", "UPDATE", "tasks", () => act(async () => screen.getByLabelText("Done: Write report").click())],
    ["deleting a task", "Tasks", "DELETE", "tasks", () => act(async () => screen.getByRole("button", { name: "Delete Write report" }).click())],
    ["adding a reminder", "Reminders", "INSERT", "reminders", async () => {
      fireEvent.change(screen.getByLabelText("Reminder text"), { target: { value: "Stretch" } });
      fireEvent.change(screen.getByLabelText("Reminder time"), { target: { value: local(Date.now() + 2 * HOUR) } });
      await act(async () => fireEvent.submit(screen.getByLabelText("Reminder text").closest("form")!));
      expect((screen.getByLabelText("Reminder text") as HTMLInputElement).value).toBe("Stretch");
    }],
    ["deleting a reminder", "Reminders", "DELETE", "reminders", () =>
      act(async () => within(card("Reminders")).getByRole("button", { name: "Delete Call mum" }).click())],
  ])("%s says why in its card and announces nothing", async (_, title, change, table, step) => {
    const fixture = await open(async (r) => {
      await r.addTask("Write report");
      await r.addReminder("Call mum", Date.now() + HOUR);
    });
    await screen.findByText("Write report");
    await screen.findByText("Call mum");
    refuse(fixture, change, table);
    await step();
    expect(within(card(title)).getByRole("alert").textContent).toBe(FULL);
    expect(announced(fixture.host)).toEqual([]);
  });
});

describe("tasks", () => {
  it("stores a typed task trimmed, announces it and lists it", async () => {
    const { host, repo } = await open();
    fireEvent.change(screen.getByLabelText("New task"), { target: { value: "   Buy oat milk   " } });
    await act(async () => fireEvent.submit(screen.getByLabelText("New task").closest("form")!));
    expect((await repo!.listTasks()).map((t) => t.title)).toEqual(["Buy oat milk"]);
    expect(announced(host)).toEqual(["tasks"]);
    expect((screen.getByLabelText("New task") as HTMLInputElement).value).toBe("");
    await waitFor(() => expect(within(card("Tasks")).getByText("Buy oat milk")).toBeTruthy());
  });

  it("ticks and deletes a task, and reloads when another page announces tasks", async () => {
    const { host, repo } = await open(async (r) => void (await r.addTask("Write report")));
    const box = await screen.findByLabelText("Done: Write report");
    await act(async () => (box as HTMLInputElement).click());
    expect((await repo!.listTasks())[0].done).toBe(true);
    await repo!.addTask("Call mum");
    act(() => host.deliver(EVENTS.dataChanged, "tasks"));
    expect(await screen.findByText("Call mum")).toBeTruthy();
    await act(async () => screen.getByRole("button", { name: "Delete Write report" }).click());
    expect((await repo!.listTasks()).map((t) => t.title)).toEqual(["Call mum"]);
  });
});

describe("reminders", () => {
  it("names each Delete button by the reminder it deletes, as the tasks' are", async () => {
    const { repo } = await open(async (r) => {
      await r.addReminder("Call mum", Date.now() + HOUR);
      await r.addReminder("Water the plants", Date.now() + 2 * HOUR);
    });
    await screen.findByText("Water the plants");
    const names = within(card("Reminders"))
      .getAllByRole("button")
      .map((b) => b.getAttribute("aria-label") ?? b.textContent)
      .filter((name) => name?.startsWith("Delete"));
    expect(names).toEqual(["Delete Call mum", "Delete Water the plants"]);
    await act(async () => screen.getByRole("button", { name: "Delete Water the plants" }).click());
    expect((await repo!.listReminders(false)).map((r) => r.text)).toEqual(["Call mum"]);
  });

  it("adds a reminder at a local time ahead, and ignores one in the past", async () => {
    const { host, repo } = await open();
    const text = screen.getByLabelText("Reminder text");
    const time = screen.getByLabelText("Reminder time");
    const form = text.closest("form")!;
    fireEvent.change(text, { target: { value: "Stretch" } });
    fireEvent.change(time, { target: { value: local(Date.now() - 2 * HOUR) } });
    await act(async () => fireEvent.submit(form));
    expect(await repo!.listReminders(true)).toEqual([]);
    expect((text as HTMLInputElement).value).toBe("Stretch");
    const at = local(Date.now() + 2 * HOUR);
    fireEvent.change(time, { target: { value: at } });
    await act(async () => fireEvent.submit(form));
    const [saved] = await repo!.listReminders(true);
    expect(saved.text).toBe("Stretch");
    expect(saved.dueAt).toBe(new Date(at).getTime());
    expect(announced(host)).toEqual(["reminders"]);
  });

  it("starts the time an hour ahead, so a typed text can be added at once", async () => {
    const { repo } = await open();
    const before = Date.now();
    const time = screen.getByLabelText("Reminder time") as HTMLInputElement;
    const due = new Date(time.value).getTime();
    expect(due).toBeGreaterThan(before + 55 * 60_000);
    expect(due).toBeLessThanOrEqual(Date.now() + 65 * 60_000);
    fireEvent.change(screen.getByLabelText("Reminder text"), { target: { value: "Stretch" } });
    await act(async () => within(card("Reminders")).getByRole("button", { name: "Add" }).click());
    expect((await repo!.listReminders(true)).map((r) => [r.text, r.dueAt])).toEqual([["Stretch", due]]);
    expect(time.value).not.toBe("");
  });

  it.each([
    ["a time not wholly entered", () => "", "Enter the whole date and time (day, month, year, hour and minutes)."],
    ["a time that has passed", () => local(Date.now() - 2 * HOUR), "That time has passed. Pick a later one."],
  ])("with %s, Add is disabled and says why", async (_, value, why) => {
    await open();
    fireEvent.change(screen.getByLabelText("Reminder text"), { target: { value: "Stretch" } });
    fireEvent.change(screen.getByLabelText("Reminder time"), { target: { value: value() } });
    const add = within(card("Reminders")).getByRole("button", { name: "Add" }) as HTMLButtonElement;
    expect(add.disabled).toBe(true);
    expect(description(add)).toBe(why);
    fireEvent.change(screen.getByLabelText("Reminder time"), { target: { value: local(Date.now() + HOUR) } });
    expect(add.disabled).toBe(false);
    expect(screen.queryByText(why)).toBeNull();
  });

  it("Add pressed once the chosen time has passed while the page was open says why and adds nothing", async () => {
    // Only the clock is faked: the database and the page's effects run as they do.
    vi.useFakeTimers({ toFake: ["Date"] });
    try {
      const { repo } = await open();
      fireEvent.change(screen.getByLabelText("Reminder text"), { target: { value: "Stretch" } });
      fireEvent.change(screen.getByLabelText("Reminder time"), { target: { value: local(Date.now() + 2 * 60_000) } });
      const add = within(card("Reminders")).getByRole("button", { name: "Add" }) as HTMLButtonElement;
      expect(add.disabled).toBe(false);

      vi.setSystemTime(Date.now() + 3 * 60_000);
      await act(async () => add.click());
      expect(description(add)).toBe("That time has passed. Pick a later one.");
      expect(add.disabled).toBe(true);
      expect(await repo!.listReminders(true)).toEqual([]);
      expect((screen.getByLabelText("Reminder text") as HTMLInputElement).value).toBe("Stretch");
    } finally {
      vi.useRealTimers();
    }
  });

  it("names only the first app of an app-triggered reminder and marks snoozed ones", async () => {
    await open(async (r) => {
      await r.addReminder("Check the build", Date.now() + HOUR, { triggerApp: "code|code-insiders" });
      const id = await r.addReminder("Drink water", Date.now() + HOUR);
      await r.snoozeReminder(id, Date.now() + 2 * HOUR);
    });
    expect(await screen.findByText("· when you open code")).toBeTruthy();
    expect(screen.getByText(/\(snoozed\)$/).closest("li")?.textContent).toContain("Drink water");
  });

  it("the history leaves re-armed reminders out and shows the last 30 past ones, newest first", async () => {
    const base = Date.UTC(2026, 0, 1, 8);
    await open(async (r) => {
      for (let i = 1; i <= 50; i++) {
        const id = await r.addReminder(`Past ${i}`, base + i * HOUR);
        await r.setReminderStatus(id, i % 2 ? "done" : "dismissed");
      }
      const rearmed = await r.addReminder("Every morning", base);
      await r.markReminderFired(rearmed, base + 24 * HOUR);
    });
    const history = card("Reminder history");
    await waitFor(() => expect(within(history).getAllByRole("row")).toHaveLength(30));
    const rows = within(history).getAllByRole("row");
    expect(rows[0].textContent).toContain("Past 50");
    expect(rows[29].textContent).toContain("Past 21");
    expect(within(history).queryByText("Every morning")).toBeNull();
    expect(rows[1].querySelector(".badge")?.className).toBe("badge ok");
    expect(rows[0].querySelector(".badge")?.className).toBe("badge");
    expect(rows[0].textContent).toContain("—");
  });

  it("without a database shows empty lists, and each Add is disabled and says why", async () => {
    const fixture = await panelFixture({ withDb: false });
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    await renderPanel(<TasksPage />, fixture);
    await act(async () => undefined);
    expect(screen.getByText("No tasks.")).toBeTruthy();
    expect(screen.getByText("No upcoming reminders.")).toBeTruthy();
    expect(screen.getByText("No past reminders.")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("New task"), { target: { value: "Lost" } });
    fireEvent.change(screen.getByLabelText("Reminder text"), { target: { value: "Stretch" } });
    for (const [title, why] of [
      ["Tasks", "Tasks can't be added while Mavo's database can't be opened."],
      ["Reminders", "Reminders can't be added while Mavo's database can't be opened."],
    ]) {
      const add = within(card(title)).getByRole("button", { name: "Add" }) as HTMLButtonElement;
      expect(add.disabled).toBe(true);
      expect(description(add)).toBe(why);
    }
    expect(announced(fixture.host)).toEqual([]);
  });
});
