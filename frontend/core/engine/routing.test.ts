// @vitest-environment node
import { describe, expect, it } from "vitest";
import { APP_ALIASES, appMatches } from "../data/reminders";
import { defaultSettings } from "../settings/settings";
import { routeTurn } from "./routing";
import { TOOL_BY_ID, validateArgs } from "./tools";

const NOW = new Date(2025, 5, 2, 9, 0).getTime();

async function reminderArgs(text: string): Promise<Record<string, unknown>> {
  const { route } = await routeTurn({
    text,
    settings: defaultSettings(),
    repo: null,
    conversationId: null,
    now: NOW,
    pendingReminder: null,
  });
  if (route.type !== "actions") throw new Error(`"${text}" gave no action`);
  expect(route.actions).toHaveLength(1);
  expect(route.actions[0].tool).toBe("create_reminder");
  return route.actions[0].args;
}

describe("an app reminder from the phrase to the validated action", () => {
  it.each(Object.entries(APP_ALIASES))("the programs %j stands for fit one action", (_name, keys) => {
    const args = { text: "x", trigger_app: keys.join("|") };
    expect(validateArgs(TOOL_BY_ID.get("create_reminder")!, args)).toEqual({ ok: true, args });
  });

  it.each([
    // phrase, trigger key, label, an executable it fires for
    ["whenever I open VS Code remind me to check the build", "code", "VS Code", "Code.exe"],
    ["when I open Notepad++ remind me to save", "notepad++", "Notepad++", "notepad++.exe"],
    ["when I open café remind me to order", "café", "café", "Café.exe"],
    ["when I open photo editor (beta) remind me to export", "photoeditor(beta)", "photo editor (beta)", "PhotoEditor(Beta).exe"],
    ["when I open Photo Editor.exe remind me to export", "photoeditor", "Photo Editor.exe", "PhotoEditor.exe"],
    ["when I switch to “Notepad++” remind me to save", "notepad++", "“Notepad++”", "Notepad++.exe"],
    ["when I open the terminal remind me to stand up", APP_ALIASES.terminal.join("|"), "Terminal", "gnome-terminal-server"],
    ["when I open libreoffice remind me to save", "soffice.bin|soffice", "Libreoffice", "soffice.bin"],
    ["whenever I open signal-desktop remind me to reply", "signal-desktop", "signal-desktop", "signal-desktop"],
  ])("%j", async (phrase, key, label, exe) => {
    const args = await reminderArgs(phrase);
    expect(args).toMatchObject({ trigger_app: key, app_label: label });
    const checked = validateArgs(TOOL_BY_ID.get("create_reminder")!, args);
    expect(checked).toEqual({ ok: true, args });
    expect(appMatches(key, exe)).toBe(true);
  });
});

describe("a reminder after a delay, from the phrase", () => {
  it.each([
    ["remind me in 15 min to stretch", "stretch", 15],
    ["remind me to stretch in fifteen minutes", "stretch", 15],
    ["Mavo, remind me in 2h to call", "call", 120],
    ["remind me to stretch in forty-five mins!", "stretch", 45],
  ])("%j", async (phrase, text, minutes) => {
    expect(await reminderArgs(phrase)).toEqual({ text, at: new Date(NOW + minutes * 60_000).toISOString() });
  });
});
