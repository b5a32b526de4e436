// Texts of the panel that describe what Mavo does say what is true with the
// settings as they are: she is woken by her phrase only while she listens for
// it, learns from a conversation only while she would, and the model's
// permissions are named where they are missing.
import { act } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, it } from "vitest";
import type { Settings } from "../core";
import { MemorySettingsCard } from "./views/memory/MemorySettingsCard";
import { AppearancePage } from "./views/settings/appearance/AppearancePage";
import { SleepCard } from "./views/settings/voice/SleepCard";
import { SpeechInputCard } from "./views/settings/voice/SpeechInputCard";
import { RemindersCard } from "./views/tasks/RemindersCard";
import { TasksCard } from "./views/tasks/TasksCard";
import { panelFixture, renderPanel } from "./testing";

const pageText = () => (document.body.textContent ?? "").replace(/\s+/g, " ");

async function textOf(ui: ReactNode, patch: (s: Settings) => void): Promise<string> {
  document.body.innerHTML = "";
  const fixture = await panelFixture({ withDb: false, settings: patch });
  await renderPanel(ui, fixture);
  await act(async () => undefined);
  return pageText();
}

type Patch = (s: Settings) => void;
const listening: Patch = (s) => {
  s.voice.sttEngine = "whisper-native";
  s.voice.sttDownloadConsent = true;
  s.voice.wakeWord = true;
};
const phrase =
  (text: string): Patch =>
  (s) => {
    listening(s);
    s.voice.wakePhrase = text;
  };
const both =
  (...patches: Patch[]): Patch =>
  (s) =>
    patches.forEach((p) => p(s));
const muted: Patch = (s) => void (s.voice.micMuted = true);
const wakeOff: Patch = (s) => void (s.voice.wakeWord = false);

describe("waking her by her phrase", () => {
  // The settings, then what the sleep card and the avatar page say.
  const CASES: [string, Patch, string | null][] = [
    ["hands-free off (the default)", () => undefined, null],
    ["hands-free on", listening, "Hi Mavo"],
    ["hands-free on with a phrase of her own", phrase("Hey Nova"), "Hey Nova"],
    ["hands-free on with the microphone switched off", both(listening, muted), null],
    ["a phrase of her own, hands-free switched off", both(phrase("Hey Nova"), wakeOff), null],
  ];

  it.each(CASES)("with %s the sleep card names only what wakes her", async (_what, patch, heard) => {
    const text = await textOf(<SleepCard />, patch);
    if (heard) {
      expect(text).toContain(`The microphone stays open only to hear “${heard}” (her badge says so). Wake her by saying it,`);
    } else {
      expect(text).toContain("The microphone is released. Wake her by clicking her, the sun button or Ctrl+Alt+Z.");
      expect(text).not.toMatch(/wake phrase|Hi Mavo|Hey Nova/);
    }
  });

  it.each(CASES)("with %s the avatar page's idle hint names only what wakes her", async (_what, patch, heard) => {
    const text = await textOf(<AppearancePage />, patch);
    const wakes = heard ? `hovering, a message, “${heard}”, or a reminder.` : "hovering, a message, or a reminder.";
    expect(text).toContain(`Any interaction wakes her: ${wakes}`);
    if (!heard) expect(text).not.toMatch(/Hi Mavo|Hey Nova/);
  });

  const PHRASES: [string, Patch, string][] = [
    ["the default phrase", listening, "Hi Mavo"],
    ["a phrase of her own", phrase("Hey Nova"), "Hey Nova"],
  ];
  it.each(PHRASES)("the speech input card names %s wherever it names one", async (_what, patch, heard) => {
    const text = await textOf(<SpeechInputCard />, patch);
    expect(text).toContain(`or say “${heard}” with hands-free on`);
    expect(text).toContain(`Wake on “${heard}” (hands-free)`);
    expect(text).toContain(`Say “${heard}” to start talking`);
    const others = ["Hi Mavo", "Hey Nova"].filter((p) => p !== heard);
    for (const other of others) expect(text).not.toContain(other);
  });

  const SILENT: [string, Patch, string | null][] = [
    ["set up", listening, null],
    ["with the microphone switched off", both(listening, muted), "The microphone is switched off below, so she hears nothing for now."],
    ["with speech input off", (s) => void (s.voice.sttEngine = "off"), "Speech input is off, so she hears nothing for now."],
    [
      "before the model is downloaded",
      (s) => void (s.voice.sttEngine = "whisper-native"),
      "She hears nothing until the speech model below is downloaded.",
    ],
  ];
  it.each(SILENT)("the speech input card %s says whether she hears anything", async (_what, patch, silent) => {
    const text = await textOf(<SpeechInputCard />, patch);
    const lines = ["she hears nothing for now", "until the speech model below"];
    if (silent) expect(text).toContain(silent);
    else for (const line of lines) expect(text).not.toContain(line);
  });
});

describe("the memory card", () => {
  const localModel: Patch = (s) => void (s.ai.providers.ollama.model = "llama3.2:3b");
  it.each([
    [
      "learning on with a local model",
      localModel,
      "Mavo remembers what you tell her to (“remember that…”), what you add here, and what her local model notes when you mention something about yourself",
    ],
    [
      "learning on (the default) without a model to learn with",
      () => undefined,
      "Mavo remembers what you tell her to (“remember that…”) and what you add here. Learning from your conversations also needs a local Ollama model, chosen in Settings → AI & models.",
    ],
    [
      "learning on with an Ollama on another machine",
      both(localModel, (s) => void (s.ai.providers.ollama.baseUrl = "http://192.168.1.20:11434")),
      "Learning from your conversations also needs a local Ollama model",
    ],
    [
      "learning on with a model too small to learn with",
      (s) => void (s.ai.providers.ollama.model = "smollm:135m"),
      "Learning from your conversations also needs a local Ollama model",
    ],
    [
      "learning off",
      both(localModel, (s) => void (s.memory.autoLearn = false)),
      "Mavo only remembers what you tell her to (“remember that…”) and what you add here.",
    ],
    ["memory off", both(localModel, (s) => void (s.memory.enabled = false)), "Memory is off: Mavo saves nothing new and recalls nothing in conversations."],
  ] as [string, Patch, string][])("with %s says how memories come about", async (_what, patch, says) => {
    const text = await textOf(<MemorySettingsCard />, patch);
    expect(text).toContain(says);
    if (!says.includes("her local model notes")) expect(text).not.toContain("her local model notes");
  });
});

describe("the tasks and reminders cards", () => {
  const TASKS: [string, Patch, string][] = [
    ["tasks granted (the default)", () => undefined, "Mavo can add and complete tasks when you ask."],
    [
      "tasks not granted",
      (s) => void (s.tools.granted = ["reminders"]),
      "Mavo can add and complete tasks when you ask once you allow it in Settings → Actions & permissions → Task list.",
    ],
  ];
  it.each(TASKS)("with %s the tasks card says so", async (_what, patch, says) => {
    expect(await textOf(<TasksCard />, patch)).toContain(says);
  });

  const REMINDERS: [string, Patch, string[]][] = [
    ["reminders granted, awareness off (the default)", () => undefined, ["Say “remind me at 8 PM to…”", "App-triggered reminders need desktop awareness, which is off: turn it on in Settings → Desktop awareness."]],
    [
      "reminders not granted, awareness on",
      (s) => {
        s.tools.granted = ["tasks"];
        s.awareness.enabled = true;
      },
      ["Allow reminders in Settings → Actions & permissions → Reminders, then say “remind me at 8 PM to…”", "App-triggered reminders fire when that app comes to the front."],
    ],
  ];
  it.each(REMINDERS)("with %s the reminders card says so", async (_what, patch, says) => {
    const text = await textOf(<RemindersCard />, patch);
    for (const line of says) expect(text).toContain(line);
  });
});
