// A settings change that the store refuses, on the pages that write settings:
// the page shows what is saved again, one line says why, the diagnostics have it.
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { acceleratorText, defaultSettings, OLLAMA_DEFAULT_URL, readDiagnostics, type Settings } from "../core";
import { READ_ONLY_SAVE } from "../core/settings/fake-store-file";
import { createFakeHost, refusingSettings } from "../core/testing";
import { PanelRoot } from "./shell/PanelRoot";

// The host's sentence, cause and folder included, is shown as it is.
const REASON = READ_ONLY_SAVE;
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

  it("is dismissed by the user without a change being saved", async () => {
    await setHash("memory");
    const store = await refusingSettings({ onboardingComplete: true });
    const host = createFakeHost();
    host.settings = store.settings;
    render(<PanelRoot host={host} />);
    const find = () => screen.findByRole("switch", { name: /^Save conversation history/ }, WAIT);
    store.refuse(true);
    await act(async () => fireEvent.click(await find()));
    expect((await screen.findByRole("alert", {}, WAIT)).textContent).toBe(LINE);
    await act(async () => screen.getByRole("button", { name: "Dismiss" }).click());
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.queryByRole("button", { name: "Dismiss" })).toBeNull();
    expect(((await find()) as HTMLInputElement).checked).toBe(store.stored().memory.saveConversations);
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

// Text fields keep what is typed while it is edited, so the store's echo can't
// take it away; a write that is refused must still show the stored value again.
type TextControl = HTMLInputElement | HTMLTextAreaElement;

interface TextCase {
  route: string;
  arrange?: (s: Settings) => void;
  label: string;
  typed: string;
  /**
   * How the user lets go of the text: the field left, or a button pressed.
   * Without it the text is stored at each keystroke and the field keeps the focus.
   */
  leave?: (field: TextControl) => void;
  /** What the field shows of the stored settings. */
  stored: (s: Settings) => string;
}

const leaveField = (field: TextControl) => fireEvent.blur(field);
const CLOUD = (s: Settings) => void (s.ai.provider = "openai-compatible");

const TEXT_CASES: [string, TextCase][] = [
  ["the Ollama address", {
    route: "ai",
    label: "Ollama address",
    typed: "http://127.0.0.1:11500",
    leave: leaveField,
    stored: (s) => s.ai.providers.ollama.baseUrl || OLLAMA_DEFAULT_URL,
  }],
  ["the cloud endpoint", {
    route: "ai",
    arrange: CLOUD,
    label: "Endpoint URL",
    typed: "http://127.0.0.1:1235/v1",
    leave: () => screen.getByRole("button", { name: /^Test connection/ }).click(),
    stored: (s) => s.ai.providers["openai-compatible"].baseUrl || "http://127.0.0.1:1234/v1",
  }],
  ["the cloud model", {
    route: "ai",
    arrange: CLOUD,
    label: "Model",
    typed: "qwen2.5-7b-instruct",
    stored: (s) => s.ai.providers["openai-compatible"].model,
  }],
  ["the wake phrase", { route: "voice", label: "Wake phrase", typed: "Hey Bob", stored: (s) => s.voice.wakePhrase }],
  ["the search language", { route: "search", label: "Language", typed: "de", stored: (s) => s.search.language }],
  ["the name Mavo calls you", {
    route: "personality",
    label: "What should Mavo call you?",
    typed: "Sam",
    leave: leaveField,
    stored: (s) => s.personality.userName,
  }],
  ["the custom instructions", {
    route: "personality",
    label: "Anything else Mavo should know about how to talk to you?",
    typed: "Short answers, please.",
    leave: leaveField,
    stored: (s) => s.personality.customInstructions,
  }],
  ["an approved app's name", {
    route: "actions",
    arrange: (s) => void (s.tools.approvedApps = [{ name: "Notes", path: "/usr/bin/gedit" }]),
    label: "Name Mavo uses for this app",
    typed: "Editor",
    leave: leaveField,
    stored: (s) => s.tools.approvedApps[0]!.name,
  }],
  ["a shortcut", {
    route: "shortcuts",
    label: "Show / hide Mavo",
    typed: "Ctrl+Shift+M",
    leave: leaveField,
    stored: (s) => acceleratorText(s.shortcuts.toggleCompanion),
  }],
];

describe("a text field whose change the store refuses", () => {
  it.each(TEXT_CASES)("%s shows the saved value again and the line says why", async (_field, c) => {
    await setHash(c.route);
    const initial = defaultSettings();
    initial.onboardingComplete = true;
    c.arrange?.(initial);
    const store = await refusingSettings(initial);
    const host = createFakeHost();
    host.settings = store.settings;
    render(<PanelRoot host={host} />);
    const find = () => screen.findByLabelText(c.label, {}, WAIT) as Promise<TextControl>;
    const before = (await find()).value;
    expect(before).toBe(c.stored(store.settings.get()));
    expect(c.typed).not.toBe(before);
    const type = async () => {
      const field = await find();
      await act(async () => {
        field.focus();
        fireEvent.change(field, { target: { value: c.typed } });
        c.leave?.(field);
      });
    };

    store.refuse(true);
    await type();
    await screen.findByText(LINE, {}, WAIT);
    await waitFor(async () => expect((await find()).value).toBe(before), WAIT);
    expect(c.stored(store.stored())).toBe(before);

    // Typed again once the store takes it: saved, and the line gone.
    store.refuse(false);
    await type();
    await waitFor(() => expect(c.stored(store.stored())).toBe(c.typed), WAIT);
    await waitFor(() => expect(screen.queryByText(LINE)).toBeNull(), WAIT);
  });
});
