// A settings change that the store refuses, on the pages that write settings:
// the page shows what is saved again, one line says why, the diagnostics have it.
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { readDiagnostics, type Settings } from "../core";
import { createFakeHost, refusingSettings } from "../core/testing";
import { PanelRoot } from "./shell/PanelRoot";

const REASON = "The file settings.json could not be saved.";
const LINE = `Your change wasn't saved: ${REASON}`;

type Control = HTMLInputElement | HTMLSelectElement;

// Pages load lazily; on a busy machine the first load of one takes seconds.
const WAIT = { timeout: 20_000 };

interface Case {
  route: string;
  find: () => Promise<Control>;
  /** Changes the control the way the user does. */
  change: (control: Control) => void;
  /** What the control shows. */
  shown: (control: Control) => unknown;
  /** The same value as the settings hold it. */
  stored: (settings: Settings) => unknown;
}

const toggle = (route: string, label: string, stored: (s: Settings) => boolean): Case => ({
  route,
  find: () => screen.findByRole("switch", { name: new RegExp(`^${label}`) }, WAIT) as Promise<Control>,
  change: (control) => fireEvent.click(control),
  shown: (control) => (control as HTMLInputElement).checked,
  stored,
});

const select = (route: string, label: string, value: string, stored: (s: Settings) => unknown): Case => ({
  route,
  find: () => screen.findByLabelText(label, {}, WAIT) as Promise<Control>,
  change: (control) => fireEvent.change(control, { target: { value } }),
  shown: (control) => control.value,
  stored: (s) => String(stored(s)),
});

const CASES: [string, Case][] = [
  ["avatar and window", toggle("appearance", "Always on top", (s) => s.companion.alwaysOnTop)],
  ["memory", toggle("memory", "Save conversation history", (s) => s.memory.saveConversations)],
  ["voice", toggle("voice", "Captions", (s) => s.voice.captions)],
  ["reminder options", toggle("tasks", "Play a chime", (s) => s.reminders.sound)],
  ["web search", select("search", "Results per search", "10", (s) => s.search.resultCount)],
  ["check-ins", select("personality", "Mode", "gentle", (s) => s.proactive.mode)],
];

async function setHash(hash: string) {
  window.location.hash = hash;
  await new Promise((r) => setTimeout(r, 20));
}

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => setHash(""));

describe("a settings change the store refuses", () => {
  it.each(CASES)("on the %s page shows the saved value again and says why", async (_page, c) => {
    await setHash(c.route);
    const store = await refusingSettings({ onboardingComplete: true });
    const host = createFakeHost();
    host.settings = store.settings;
    render(<PanelRoot host={host} />);
    const before = c.shown(await c.find());
    expect(before).toEqual(c.stored(store.settings.get()));

    store.refuse(true);
    await act(async () => c.change(await c.find()));
    const line = await screen.findByRole("alert", {}, WAIT);
    expect(line.textContent).toBe(LINE);
    await waitFor(async () => expect(c.shown(await c.find())).toEqual(before), WAIT);
    expect(c.stored(store.stored())).toEqual(before);
    expect(readDiagnostics()[0]).toMatchObject({ source: "settings", message: LINE });

    // The next change that is saved takes the line away.
    store.refuse(false);
    await act(async () => c.change(await c.find()));
    await waitFor(() => expect(screen.queryByText(LINE)).toBeNull(), WAIT);
    expect(c.stored(store.stored())).not.toEqual(before);
  });

  it("keeps the setup guide open, and says why, when finishing it is refused", async () => {
    await setHash("onboarding");
    const store = await refusingSettings();
    const host = createFakeHost();
    host.settings = store.settings;
    render(<PanelRoot host={host} />);
    await screen.findByRole("heading", { name: "Hi, I'm Mavo." }, WAIT);
    for (let i = 0; i < 6; i++) {
      const forward = screen.getByText(/^(Continue|Skip for now)$/, { selector: "button" });
      await act(async () => forward.click());
    }
    store.refuse(true);
    await act(async () => screen.getByRole("button", { name: "Meet Mavo" }).click());
    expect((await screen.findByRole("alert", {}, WAIT)).textContent).toBe(LINE);
    expect(store.settings.get().onboardingComplete).toBe(false);
    expect(host.calls).not.toContain('show ["companion"]');
    expect(screen.getByRole("button", { name: "Meet Mavo" })).toBeTruthy();
  });
});
