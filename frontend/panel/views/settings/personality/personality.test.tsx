import { act, fireEvent, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { PERSONA_PRESETS } from "../../../../core";
import { panelFixture, renderPanel } from "../../../testing";
import { PersonalityPage } from "./PersonalityPage";
import { intervalLabel, replyLength, withPresetNote, withTime } from "./personality-rules";

const note = (id: string) => PERSONA_PRESETS.find((p) => p.id === id)!.note;

describe("presets and the custom instructions", () => {
  it.each([
    ["friendly drops an earlier style line and adds none", "[style] Be bubbly.\nCall me Sam.", "friendly", "Call me Sam."],
    ["a style tag mid-line loses the rest of that line", "Speak plainly [style] old note\nNo emoji.", "friendly", "Speak plainly No emoji."],
    ["a noted preset goes on top", "  No emoji.  ", "calm", `[style] ${note("calm")}\nNo emoji.`],
  ])("%s", (_, before, preset, after) => {
    expect(withPresetNote(before, note(preset))).toBe(after);
  });

  it("pressing a preset twice leaves one style line on top, with the preset's sliders", async () => {
    const fixture = await panelFixture({ withDb: false, settings: (s) => void (s.personality.customInstructions = "Call me Sam.") });
    await renderPanel(<PersonalityPage />, fixture);
    const coach = PERSONA_PRESETS.find((p) => p.id === "coach")!;
    for (let i = 0; i < 2; i++) await act(async () => screen.getByRole("button", { name: coach.label }).click());
    const p = fixture.host.settings.get().personality;
    expect(p.customInstructions).toBe(`[style] ${coach.note}\nCall me Sam.`);
    expect(p.customInstructions.match(/\[style\]/g)).toHaveLength(1);
    expect([p.warmth, p.playfulness, p.verbosity]).toEqual([coach.warmth, coach.playfulness, coach.verbosity]);
    // The text area shows the new text.
    const area = screen.getByLabelText("Anything else Mavo should know about how to talk to you?") as HTMLTextAreaElement;
    expect(area.value).toBe(p.customInstructions);
  });

  it("stores the name trimmed and the instructions untrimmed when they lose focus", async () => {
    const fixture = await panelFixture({ withDb: false });
    await renderPanel(<PersonalityPage />, fixture);
    const name = screen.getByLabelText("What should Mavo call you?");
    fireEvent.change(name, { target: { value: "  Asha " } });
    expect(fixture.host.settings.get().personality.userName).toBe("");
    await act(async () => fireEvent.blur(name));
    const area = screen.getByLabelText(/Anything else Mavo should know/);
    fireEvent.change(area, { target: { value: " Short answers. " } });
    await act(async () => fireEvent.blur(area));
    expect(fixture.host.settings.get().personality).toMatchObject({ userName: "Asha", customInstructions: " Short answers. " });
  });
});

describe("shown values", () => {
  it.each([
    [0.33, "Short"],
    [0.34, "Medium"],
    [0.66, "Medium"],
    [0.67, "Detailed"],
  ])("reply length %f reads %s", (value, text) => expect(replyLength(value)).toBe(text));

  it.each([
    [45, "45 min"],
    [60, "1 h"],
    [90, "1.5 h"],
    [120, "2 h"],
    [135, "2.3 h"],
  ])("interval %i reads %s", (minutes, text) => expect(intervalLabel(minutes)).toBe(text));

  it("adds a time once and sorts as text", () => {
    expect(withTime(withTime(["09:00"], "09:00"), "07:30")).toEqual(["07:30", "09:00"]);
  });
});

describe("check-ins card", () => {
  it("adds and removes scheduled times", async () => {
    const fixture = await panelFixture({ withDb: false, settings: (s) => void (s.proactive.mode = "scheduled") });
    await renderPanel(<PersonalityPage />, fixture);
    await act(async () => screen.getByRole("button", { name: "Add" }).click());
    fireEvent.change(screen.getByLabelText("New check-in time"), { target: { value: "07:30" } });
    await act(async () => screen.getByRole("button", { name: "Add" }).click());
    expect(fixture.host.settings.get().proactive.scheduledTimes).toEqual(["07:30", "09:00"]);
    await act(async () => screen.getByRole("button", { name: "Remove 09:00" }).click());
    expect(fixture.host.settings.get().proactive.scheduledTimes).toEqual(["07:30"]);
  });

  it("shows the mode's hint and the interval slider only in gentle mode", async () => {
    const fixture = await panelFixture({ withDb: false });
    await renderPanel(<PersonalityPage />, fixture);
    expect(screen.queryByLabelText("At most once every")).toBeNull();
    await act(async () => fireEvent.change(screen.getByLabelText("Mode"), { target: { value: "gentle" } }));
    expect(screen.getByText(/at most once per interval/)).toBeTruthy();
    expect(screen.getByLabelText("At most once every")).toBeTruthy();
  });

  it("pauses for an hour and tells the tray; resuming clears the pause", async () => {
    const fixture = await panelFixture({ withDb: false });
    await renderPanel(<PersonalityPage />, fixture);
    const before = Date.now();
    await act(async () => screen.getByRole("button", { name: "Pause for 1 hour" }).click());
    const until = fixture.host.settings.get().proactive.pausedUntil!;
    expect(until - before).toBeGreaterThanOrEqual(3_600_000);
    expect(until - Date.now()).toBeLessThanOrEqual(3_600_000);
    expect(fixture.host.calls).toContain("syncTray [true]");
    expect(screen.getByText(/^Paused until /)).toBeTruthy();

    await act(async () => screen.getByRole("button", { name: "Resume check-ins" }).click());
    expect(fixture.host.settings.get().proactive.pausedUntil).toBeNull();
    expect(fixture.host.calls.at(-1)).toBe("syncTray [false]");
  });

  it("an expired pause counts as none", async () => {
    const fixture = await panelFixture({ withDb: false, settings: (s) => void (s.proactive.pausedUntil = Date.now() - 1000) });
    await renderPanel(<PersonalityPage />, fixture);
    expect(screen.getByRole("button", { name: "Pause for 1 hour" })).toBeTruthy();
    expect(screen.queryByText(/^Paused until /)).toBeNull();
  });
});
