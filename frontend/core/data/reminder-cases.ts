// The reminder grammar's cases, run by one test file per time zone. Times are
// written as local wall-clock times and turned into instants inside the tests,
// after the file has chosen its zone.
import { describe, expect, it } from "vitest";
import {
  APP_ALIASES,
  appMatches,
  describeWhen,
  nextAfterFire,
  nextOccurrence,
  parseReminder,
  triggerAppLabel,
  type ParsedReminder,
} from "./reminders";

type Local = [year: number, month: number, day: number, hour: number, minute?: number];

/** A local wall-clock time as milliseconds since 1970. */
export const local = ([y, mo, d, h, mi = 0]: Local): number => new Date(y, mo - 1, d, h, mi).getTime();

const MIN = 60_000;
// Wednesday 11 June 2025, 15:00.
const WED_15: Local = [2025, 6, 11, 15];

type Expect = ParsedReminder | ((now: number) => ParsedReminder) | null;

const timed = (text: string, due: Local | ((now: number) => number), recurrence: string | null = null) =>
  (now: number): ParsedReminder => ({
    kind: "time",
    text,
    dueAt: typeof due === "function" ? due(now) : local(due),
    recurrence,
  });

const CASES: [sentence: string, now: Local, expected: Expect][] = [
  ["remind me in 10 minutes to stretch", WED_15, timed("stretch", (n) => n + 10 * MIN)],
  ["remind me in half an hour to check the oven", WED_15, timed("check the oven", (n) => n + 30 * MIN)],
  ["remind me in 0 minutes to blink", WED_15, timed("blink", (n) => n + MIN)],
  ["Remind me in 2hrs to call back please", WED_15, timed("call back", (n) => n + 120 * MIN)],
  ["remind me after forty-five min to move the car", WED_15, timed("move the car", (n) => n + 45 * MIN)],
  ["in 3 days remind me to renew the book", WED_15, timed("renew the book", (n) => n + 3 * 1440 * MIN)],
  ["remind me at 7 to call mom", WED_15, timed("call mom", [2025, 6, 11, 19])],
  ["remind me at 7 to call mom", [2025, 6, 11, 20], timed("call mom", [2025, 6, 12, 7])],
  ["remind me at 5 to feed the cat", [2025, 6, 11, 3], timed("feed the cat", [2025, 6, 11, 5])],
  ["remind me tomorrow at 8 to water the plants", WED_15, timed("water the plants", [2025, 6, 12, 8])],
  ["remind me at 8 tonight to water the plants", WED_15, timed("water the plants", [2025, 6, 11, 20])],
  ["remind me on Monday at 3pm to submit the form", [2025, 6, 9, 10], timed("submit the form", [2025, 6, 16, 15])],
  ["remind me next friday to pay rent", WED_15, timed("pay rent", [2025, 6, 13, 9])],
  ["remind me day after tomorrow to pay rent", WED_15, timed("pay rent", [2025, 6, 13, 9])],
  ["remind me at 11:30 p.m. to lock up", WED_15, timed("lock up", [2025, 6, 11, 23, 30])],
  ["remind me at 12 am to sleep", WED_15, timed("sleep", [2025, 6, 12, 0])],
  ["remind me at midnight to sleep", WED_15, timed("sleep", [2025, 6, 12, 0])],
  ["remind me to stretch 4:45pm", WED_15, timed("stretch", [2025, 6, 11, 16, 45])],
  ["Hey Mavo, please set a reminder for me at noon to eat lunch", [2025, 6, 11, 10], timed("eat lunch", [2025, 6, 11, 12])],
  ["could you pls remind me this evening to call dad, thanks", WED_15, timed("call dad", [2025, 6, 11, 19])],
  ["remind me in the morning to run", WED_15, timed("run", [2025, 6, 12, 9])],
  ["remind me tonight about the bins", WED_15, timed("the bins", [2025, 6, 11, 21])],
  ["remind me every weekday at 9am to stand up", [2025, 6, 13, 10], timed("stand up", [2025, 6, 16, 9], "weekdays")],
  ["remind me everyday at 7:15 to take pills", WED_15, timed("take pills", [2025, 6, 12, 7, 15], "daily")],
  ["remind me every sunday at 10am to call grandma", WED_15, timed("call grandma", [2025, 6, 15, 10], "weekly:0")],
  // The afternoon guess reads a bare hour against today, recurrence or not.
  ["remind me every day at 7 to walk", WED_15, timed("walk", [2025, 6, 11, 19], "daily")],
  ["remind me every day in 5 minutes to breathe", WED_15, timed("breathe", (n) => n + 5 * MIN, "daily")],
  ["remind me every monday to water the plants", WED_15, { kind: "needs", missing: "time", text: "water the plants", recurrence: "weekly:1" }],
  ["remind me daily", WED_15, { kind: "needs", missing: "time", recurrence: "daily" }],
  ["remind me", WED_15, { kind: "needs", missing: "text" }],
  ["remind me in 10 minutes", WED_15, { kind: "needs", missing: "text", timed: true }],
  ["remind me tomorrow at 9 to", WED_15, { kind: "needs", missing: "text", timed: true }],
  ["can you remind me to call mom", WED_15, { kind: "needs", missing: "time", text: "call mom" }],
  ["remind me at 25 to call mom", WED_15, { kind: "needs", missing: "time", text: "call mom" }],
  ["whenever I open VS Code remind me to check the build", WED_15, { kind: "app", text: "check the build", app: "code", appLabel: "VS Code" }],
  ["remind me to check the build whenever I open VS Code", WED_15, { kind: "app", text: "check the build", app: "code", appLabel: "VS Code" }],
  ["when I open the browser, remind me to log my hours", WED_15, { kind: "app", text: "log my hours", app: "chrome|msedge|firefox|brave|opera|firefox-esr|chromium|vivaldi|vivaldi-bin", appLabel: "Browser" }],
  ["when I open the terminal remind me to stand up", WED_15, { kind: "app", text: "stand up", app: "windowsterminal|cmd|powershell|pwsh|wt|gnome-terminal-server|konsole|xfce4-terminal|xterm|kitty|alacritty|tilix|terminator|wezterm-gui|foot", appLabel: "Terminal" }],
  ["whenever I open signal-desktop remind me to reply to Sam", WED_15, { kind: "app", text: "reply to Sam", app: "signal-desktop", appLabel: "signal-desktop" }],
  ["when I open Photo Editor.exe remind me to export", WED_15, { kind: "app", text: "export", app: "photoeditor", appLabel: "Photo Editor.exe" }],
  ["when I switch to visual studio code then remind me to commit", WED_15, { kind: "app", text: "commit", app: "code", appLabel: "Visual Studio Code" }],
  ["whenever i launch word remind me to use the template", WED_15, { kind: "app", text: "use the template", app: "winword", appLabel: "Word" }],
  // Whole aliases only.
  ["when I open Notepad++ remind me to save", WED_15, { kind: "app", text: "save", app: "notepad++", appLabel: "Notepad++" }],
  ["when I open WordPad remind me to print", WED_15, { kind: "app", text: "print", app: "wordpad", appLabel: "WordPad" }],
  ["when I start codeblocks remind me to build", WED_15, { kind: "app", text: "build", app: "codeblocks", appLabel: "codeblocks" }],
  ["remind me whenever I open slack", WED_15, { kind: "needs", missing: "text" }],
  ["what's the weather tomorrow?", WED_15, null],
  ["I keep forgetting my reminders", WED_15, null],
];

export function defineReminderCases(zone: string, offsetInJanuary: number): void {
  it(`runs in ${zone}`, () => {
    expect(new Date(2025, 0, 15).getTimezoneOffset()).toBe(offsetInJanuary);
  });

  describe("parseReminder", () => {
    it.each(CASES)("%j said at %j", (sentence, now, expected) => {
      const at = local(now);
      const want = typeof expected === "function" ? expected(at) : expected;
      expect(parseReminder(sentence, at)).toEqual(want);
    });
  });

  describe("recurrence", () => {
    it.each([
      ["weekdays", { h: 9, m: 0 }, [2025, 6, 13, 10], [2025, 6, 16, 9]],
      ["weekdays", { h: 9, m: 0 }, [2025, 6, 13, 8], [2025, 6, 13, 9]],
      ["weekly:3", { h: 8, m: 0 }, [2025, 6, 11, 9], [2025, 6, 18, 8]],
      ["daily", { h: 8, m: 0 }, [2025, 6, 11, 8], [2025, 6, 12, 8]],
      ["monthly", { h: 8, m: 30 }, [2025, 6, 11, 9], [2025, 6, 18, 8, 30]],
    ] as [string, { h: number; m: number }, Local, Local][])(
      "nextOccurrence(%j, %j) after %j is %j",
      (recurrence, time, after, expected) => {
        expect(nextOccurrence(recurrence, time, local(after))).toBe(local(expected));
      },
    );

    it("catches a daily reminder up two days late at its own time of day; a one-off has none", () => {
      expect(nextAfterFire("daily", local([2025, 6, 9, 8]), local([2025, 6, 11, 15]))).toBe(local([2025, 6, 12, 8]));
      expect(nextAfterFire(null, local([2025, 6, 9, 8]), local([2025, 6, 11, 15]))).toBeNull();
    });

    it.each([
      // The first Sunday after the clocks go forward, and the one they go back.
      [[2025, 3, 8, 8], [2025, 3, 9, 8]],
      [[2025, 11, 1, 8], [2025, 11, 2, 8]],
    ] as [Local, Local][])("keeps a daily %j at its wall-clock time across a clock change", (due, next) => {
      expect(nextAfterFire("daily", local(due), local(due))).toBe(local(next));
      expect(new Date(local(next)).getHours()).toBe(8);
    });

    it("parses a repeating reminder said the day before a clock change", () => {
      const now = local([2025, 3, 8, 9]);
      expect(parseReminder("remind me every day at 8am to water the plants", now)).toEqual({
        kind: "time", text: "water the plants", dueAt: local([2025, 3, 9, 8]), recurrence: "daily",
      });
      expect(parseReminder("remind me tomorrow at 9 am to call", now)).toMatchObject({ dueAt: local([2025, 3, 9, 9]) });
    });
  });

  describe("describeWhen", () => {
    const now = local(WED_15);
    const t = (at: number) => new Date(at).toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" });
    it.each([
      ["daily", local([2025, 6, 12, 8]), "daily", (d: number) => `every day at ${t(d)}`],
      ["weekdays", local([2025, 6, 12, 8]), "weekdays", (d: number) => `every weekday at ${t(d)}`],
      ["weekly", local([2025, 6, 16, 8]), "weekly:1", (d: number) => `every Monday at ${t(d)}`],
      ["1 minute", now + MIN, null, (d: number) => `in 1 minute (${t(d)})`],
      ["2 minutes", now + 2 * MIN, null, (d: number) => `in 2 minutes (${t(d)})`],
      ["59 minutes", now + 59 * MIN, null, (d: number) => `in 59 minutes (${t(d)})`],
      ["later today", local([2025, 6, 11, 20]), null, (d: number) => `today at ${t(d)}`],
      ["tomorrow", local([2025, 6, 12, 0, 30]), null, (d: number) => `tomorrow at ${t(d)}`],
      [
        "later",
        local([2025, 6, 20, 9]),
        null,
        (d: number) => `${new Date(d).toLocaleDateString(undefined, { weekday: "long", month: "short", day: "numeric" })} at ${t(d)}`,
      ],
    ] as [string, number, string | null, (d: number) => string][])("%s", (_name, due, recurrence, phrase) => {
      expect(describeWhen(due, recurrence, now)).toBe(phrase(due));
    });
  });

  describe("spoken names reach the programs Linux runs", () => {
    it.each([
      ["the terminal", ["gnome-terminal-server", "konsole", "xfce4-terminal", "xterm", "kitty", "alacritty", "tilix", "terminator", "wezterm-gui", "foot"]],
      ["the gnome terminal", ["gnome-terminal-server"]],
      ["the browser", ["firefox", "firefox-esr", "chromium", "chrome", "brave", "vivaldi-bin", "opera"]],
      ["the web browser", ["firefox-esr", "chromium"]],
      ["firefox", ["firefox", "firefox-esr"]],
      ["vivaldi", ["vivaldi-bin", "Vivaldi-stable"]],
      ["brave", ["brave", "Brave-browser"]],
      ["chrome", ["chrome", "Google-chrome"]],
      ["chromium", ["chromium"]],
      ["opera", ["opera"]],
      ["edge", ["msedge"]],
      ["vs code", ["code"]],
      ["obsidian", ["obsidian"]],
      ["slack", ["slack"]],
      ["discord", ["Discord"]],
      ["spotify", ["spotify"]],
      ["steam", ["steam", "steamwebhelper"]],
      ["the gnome-terminal", ["gnome-terminal-server"]],
      ["wezterm", ["wezterm-gui"]],
      ["evolution", ["evolution"]],
      ["totem", ["totem"]],
      ["libreoffice", ["soffice.bin"]],
      ["files", ["nautilus", "thunar", "dolphin", "nemo", "pcmanfm"]],
      ["the file manager", ["nautilus", "dolphin"]],
      ["the text editor", ["gnome-text-editor", "gedit", "kate"]],
      ["signal", ["signal-desktop", "Signal"]],
      ["teams for linux", ["teams-for-linux"]],
      ["telegram", ["telegram-desktop", "TelegramDesktop", "Telegram"]],
      ["teams", ["teams-for-linux"]],
      ["gimp", ["gimp-2.10"]],
      ["intellij", ["idea", "jetbrains-idea", "jetbrains-idea-ce"]],
      ["pycharm", ["pycharm", "jetbrains-pycharm"]],
      ["android studio", ["studio", "jetbrains-studio"]],
      ["vscodium", ["codium"]],
      ["the system monitor", ["gnome-system-monitor"]],
      // A spoken name that is the program's file name needs no alias.
      ["thunderbird", ["thunderbird"]],
      ["konsole", ["konsole"]],
    ] as [string, string[]][])("%s", (phrase, programs) => {
      const parsed = parseReminder(`when I open ${phrase} remind me to stand up`, local(WED_15));
      expect(parsed?.kind).toBe("app");
      const keys = parsed?.kind === "app" ? parsed.app : "";
      for (const program of programs) expect(appMatches(keys, program), program).toBe(true);
    });

    it("the terminal is not a browser, nor Files a terminal", () => {
      const keys = (phrase: string) => {
        const parsed = parseReminder(`when I open ${phrase} remind me to stand up`, local(WED_15));
        return parsed?.kind === "app" ? parsed.app : "";
      };
      expect(appMatches(keys("the terminal"), "firefox-esr")).toBe(false);
      expect(appMatches(keys("the browser"), "konsole")).toBe(false);
      expect(appMatches(keys("files"), "xterm")).toBe(false);
    });
  });

  describe("triggerAppLabel", () => {
    it.each([
      ["code", "code"],
      ["slack|discord", "slack"],
      [APP_ALIASES.terminal.join("|"), "Terminal"],
      [APP_ALIASES.browser.join("|"), "Browser"],
      [APP_ALIASES.teams.join("|"), "Teams"],
      // Stored before the Linux programs joined the list: as it was.
      ["chrome|msedge|firefox|brave|opera", "chrome"],
    ])("%j is %j", (trigger, label) => expect(triggerAppLabel(trigger)).toBe(label));
  });

  describe("appMatches", () => {
    it.each([
      ["code", "Code.exe", true],
      ["ms-teams|teams", "Teams.exe", true],
      ["chrome|msedge|firefox", "firefox", true],
      ["Slack.EXE", "slack", true],
      ["code", "codeblocks", false],
      ["notepad", "notepad++.exe", false],
      ["winword", "wordpad.exe", false],
      ["|", "", false],
      ["soffice.bin", "soffice.bin", true],
      ["signal-desktop", "signal-desktop", true],
      ["firefox", "firefox-esr", false],
    ])("%j with %j is %s", (keys, exe, expected) => {
      expect(appMatches(keys, exe)).toBe(expected);
    });
  });
}
