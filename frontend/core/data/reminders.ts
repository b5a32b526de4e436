// Reminders in plain words: the phrase grammar, recurrence, application
// matching and the wording of due times. All times are the computer's local
// times; results are milliseconds since 1970.

export type ParsedReminder =
  | { kind: "time"; text: string; dueAt: number; recurrence: string | null }
  | { kind: "app"; text: string; app: string; appLabel: string }
  // `timed`: a missing text, though the time was given ("remind me in 15 min to").
  | { kind: "needs"; missing: "time" | "text"; text?: string; recurrence?: string; timed?: boolean };

export interface TimeOfDay {
  h: number;
  m: number;
}

const BROWSERS = ["chrome", "msedge", "firefox", "brave", "opera", "firefox-esr", "chromium", "vivaldi", "vivaldi-bin"];
const TERMINALS = [
  "windowsterminal", "cmd", "powershell", "pwsh", "wt",
  "gnome-terminal-server", "konsole", "xfce4-terminal", "xterm", "kitty", "alacritty", "tilix", "terminator",
  "wezterm-gui", "foot",
];
const FILE_MANAGERS = ["nautilus", "thunar", "dolphin", "nemo", "pcmanfm"];

/**
 * Spoken application name → executable keys (file names without ".exe", and
 * the window classes of programs an interpreter or a sandbox runs), in table
 * order. A name that is itself the program's file name (thunderbird, konsole)
 * needs no row.
 */
export const APP_ALIASES: Readonly<Record<string, readonly string[]>> = {
  "vs code": ["code"],
  vscode: ["code"],
  "visual studio code": ["code"],
  code: ["code"],
  vscodium: ["codium"],
  "visual studio": ["devenv"],
  chrome: ["chrome", "google-chrome"],
  "google chrome": ["chrome", "google-chrome"],
  edge: ["msedge", "microsoft-edge"],
  firefox: ["firefox", "firefox-esr"],
  // Linux runs these under another file name than the one people say.
  vivaldi: ["vivaldi", "vivaldi-bin", "vivaldi-stable"],
  brave: ["brave", "brave-browser"],
  chromium: ["chromium", "chromium-browser"],
  browser: BROWSERS,
  "web browser": BROWSERS,
  word: ["winword"],
  excel: ["excel"],
  powerpoint: ["powerpnt"],
  notepad: ["notepad"],
  libreoffice: ["soffice.bin", "soffice"],
  terminal: TERMINALS,
  "gnome terminal": ["gnome-terminal-server"],
  "gnome-terminal": ["gnome-terminal-server"],
  wezterm: ["wezterm-gui"],
  files: FILE_MANAGERS,
  "file manager": FILE_MANAGERS,
  "text editor": ["gnome-text-editor", "gedit", "kate"],
  "system monitor": ["gnome-system-monitor"],
  discord: ["discord"],
  slack: ["slack"],
  teams: ["ms-teams", "teams", "teams-for-linux"],
  signal: ["signal-desktop", "signal"],
  telegram: ["telegram", "telegram-desktop", "telegramdesktop"],
  spotify: ["spotify"],
  steam: ["steam", "steamwebhelper"],
  obsidian: ["obsidian"],
  notion: ["notion"],
  figma: ["figma"],
  blender: ["blender"],
  gimp: ["gimp", "gimp-2.10", "gimp-3.0"],
  "android studio": ["studio64", "studio", "jetbrains-studio"],
  intellij: ["idea64", "idea", "jetbrains-idea", "jetbrains-idea-ce"],
  pycharm: ["pycharm64", "pycharm", "jetbrains-pycharm", "jetbrains-pycharm-ce"],
  webstorm: ["webstorm64", "webstorm", "jetbrains-webstorm"],
};

// Application keys are executable names: letters and digits of any script and
// the punctuation program names carry ("Notepad++", "Photo Editor (Beta)").
// The action validator takes the same set, so a parsed key always passes it.
const APP_KEY_CHARS = String.raw`\p{L}\p{M}\p{N}._+()\[\]&'!#~\-`;
/** Keys joined by vertical bars, as the create-reminder action accepts them (spaces allowed). */
export const APP_TRIGGER_PATTERN = new RegExp(`^[${APP_KEY_CHARS} |]+$`, "u");
const NOT_APP_KEY_CHAR = new RegExp(`[^${APP_KEY_CHARS}]`, "gu");

const ALIASES_IN_ORDER = Object.keys(APP_ALIASES);
// Longest first; Array sort is stable, so equal lengths keep table order.
const ALIASES_LONGEST_FIRST = [...ALIASES_IN_ORDER].sort((a, b) => b.length - a.length);

const DAY_NAMES = ["sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"];
const WEEKDAY = DAY_NAMES.join("|");

const NUMBER_WORDS: Record<string, number> = {
  a: 1, an: 1, one: 1, two: 2, three: 3, four: 4, five: 5, ten: 10, fifteen: 15, twenty: 20, thirty: 30,
  forty: 40, "forty-five": 45, sixty: 60,
};

const PART_OF_DAY: Record<string, TimeOfDay> = {
  morning: { h: 9, m: 0 },
  afternoon: { h: 14, m: 0 },
  evening: { h: 19, m: 0 },
  night: { h: 21, m: 0 },
};

const LEAD_IN = [/^(?:hey|hi|ok|okay) /i, /^mavo[,:]?\s+/i];
const POLITENESS = /^(?:can you|could you|please|pls) /i;

const APP_CLAUSE =
  /\b(?:when|whenever)\s+i\s+(?:return to|open|switch to|go back to|start|launch|get back to|come back to)\s+(.+?)(,|\s+then\b|(?=\s+remind)|$)/is;

const RELATIVE = new RegExp(
  String.raw`\b(?:in|after)\s+(\d{1,4}|forty-five|half an|half a|an|a|one|two|three|four|five|ten|fifteen|twenty|thirty|forty|sixty)\s*(minutes|minute|mins|min|m|hours|hour|hrs|hr|h|days|day)\b`,
  "i",
);
const RECURRENCE = new RegExp(String.raw`\b(?:every day|everyday|daily|every weekday|weekdays|every (${WEEKDAY}))\b`, "i");
const CLOCK = /\b(?:at|by|around)\s+(?:(noon|midday|midnight)\b|(\d{1,2})(?::(\d{2}))?(?:\s*([ap])\.?m\b\.?)?(?!\d))/i;
const BARE_CLOCK = /\b(\d{1,2})(?::(\d{2}))?\s*([ap])\.?m\b\.?/i;
const DAY = new RegExp(
  String.raw`\b(?:(day after tomorrow)|(today)|(tonight)|(tomorrow)|this (morning|afternoon|evening)|(?:on\s+)?(?:next\s+)?(${WEEKDAY}))\b`,
  "i",
);
// "in the" and "at" go with the part of day, or they would stay in the text.
const PART_ALONE = /\b(?:in the\s+|at\s+)?(morning|afternoon|evening|night)\b/i;
const NAMES_EVENING = /\b(?:evening|night|tonight)\b/i;

const MARK = "\u0001";

/** Removes the first match of the pattern, returning it (or null) and the rest. */
function extract(text: string, pattern: RegExp): [RegExpExecArray | null, string] {
  const match = pattern.exec(text);
  if (!match) return [null, text];
  return [match, text.slice(0, match.index) + " " + text.slice(match.index + match[0].length)];
}

function cleanText(text: string): string {
  let out = text
    .replace(MARK, "")
    .replace(/^[\s,]+/, "")
    .replace(/\s+/g, " ")
    .replace(/^[\s,]+|[\s,]+$/g, "");
  out = out.trim().replace(/^(?:to|that|about)(?:\s+|$)/i, "");
  out = out.replace(/[.!?\s]+$/, "");
  out = out.replace(/(?:^|\s)(?:please|pls|thanks|thank you)$/i, "");
  // The comma before a closing "thanks" goes with it ("call dad, thanks").
  return out.replace(/[\s,]+$/, "").trim();
}

function localAt(base: number, dayOffset: number, time: TimeOfDay): number {
  const d = new Date(base);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + dayOffset, time.h, time.m, 0, 0).getTime();
}

function capitalizeWords(name: string): string {
  const label = name.replace(/(^|\s)(\p{L})/gu, (_all, space: string, letter: string) => space + letter.toUpperCase());
  return label.replace(/^Vs /, "VS ");
}

function parseAppReminder(text: string): ParsedReminder | null {
  const clause = APP_CLAUSE.exec(text);
  if (!clause) return null;
  const written = clause[1].trim().replace(/^the /i, "").replace(/[.,]$/, "").trim();
  const phrase = written.toLowerCase();
  // A whole alias only: "notepad++" is not Notepad, "wordpad" is not Word.
  const alias = ALIASES_LONGEST_FIRST.find((name) => phrase === name || phrase.startsWith(name + " "));
  // Quotes and the like around a name are no part of an executable's name.
  const app = alias
    ? APP_ALIASES[alias].join("|")
    : phrase.replace(/\.exe$/, "").replace(/\s+/g, "").replace(NOT_APP_KEY_CHAR, "");
  if (app === "") return null;
  const appLabel = alias ? capitalizeWords(alias) : written;
  const rest = text.slice(0, clause.index) + " " + text.slice(clause.index + clause[0].length);
  const reminderText = cleanText(
    rest
      .replace(/\bremind me\b/i, " ")
      .replace(/^[\s,]+/, "")
      .replace(/^(?:to|that|about)\b/i, ""),
  );
  if (reminderText === "") return { kind: "needs", missing: "text" };
  return { kind: "app", text: reminderText, app, appLabel };
}

function readClock(
  word: string | undefined,
  hour: string | undefined,
  minutes: string | undefined,
  half: string | undefined,
): { time: TimeOfDay | null; bare: boolean } {
  const named = word?.toLowerCase();
  if (named === "noon" || named === "midday") return { time: { h: 12, m: 0 }, bare: false };
  if (named === "midnight") return { time: { h: 0, m: 0 }, bare: false };
  let h = Number(hour);
  const m = minutes === undefined ? 0 : Number(minutes);
  if (h > 23 || m > 59) return { time: null, bare: false };
  const side = half?.toLowerCase();
  if (side === "p" && h < 12) h += 12;
  if (side === "a" && h === 12) h = 0;
  return { time: { h, m }, bare: side === undefined && minutes === undefined };
}

/** A reminder request in plain words, or null when the text asks for none. */
export function parseReminder(input: string, now: number = Date.now()): ParsedReminder | null {
  let text = input.trim();
  for (const lead of LEAD_IN) text = text.replace(lead, "");
  while (POLITENESS.test(text)) text = text.replace(POLITENESS, "");
  if (!/\b(?:remind|reminder)\b/i.test(text)) return null;

  const app = parseAppReminder(text);
  if (app) return app;

  const sentence = text;
  let work = text
    .replace(/(?:\bset(?:\s+an?)?\s+)?\breminder\b(?:\s+for\s+me\b)?/i, "remind me")
    .replace(/\bremind me\b/i, ` ${MARK} `);

  let relativeDue: number | null = null;
  let match: RegExpExecArray | null;
  [match, work] = extract(work, RELATIVE);
  if (match) {
    const spoken = match[1].toLowerCase();
    let count = spoken.startsWith("half") ? 0.5 : /^\d/.test(spoken) ? Number(spoken) : (NUMBER_WORDS[spoken] ?? 0);
    if (!count) count = 1;
    const unit = match[2].toLowerCase();
    const minutes = unit.startsWith("d") ? 1440 : unit.startsWith("h") ? 60 : 1;
    relativeDue = now + Math.round(count * minutes) * 60_000;
  }

  let recurrence: string | null = null;
  [match, work] = extract(work, RECURRENCE);
  if (match) {
    if (/weekday/i.test(match[0])) recurrence = "weekdays";
    else if (match[1]) recurrence = `weekly:${DAY_NAMES.indexOf(match[1].toLowerCase())}`;
    else recurrence = "daily";
  }

  let time: TimeOfDay | null = null;
  let bareHour = false;
  [match, work] = extract(work, CLOCK);
  if (match) {
    ({ time, bare: bareHour } = readClock(match[1], match[2], match[3], match[4]));
  } else {
    [match, work] = extract(work, BARE_CLOCK);
    if (match) time = readClock(undefined, match[1], match[2], match[3]).time;
  }

  let dayOffset: number | null = null;
  [match, work] = extract(work, DAY);
  if (match) {
    if (match[1]) dayOffset = 2;
    else if (match[4]) dayOffset = 1;
    else if (match[2] || match[3] || match[5]) dayOffset = 0;
    else {
      const target = DAY_NAMES.indexOf(match[6].toLowerCase());
      dayOffset = (target - new Date(now).getDay() + 7) % 7 || 7;
    }
    if (time === null && match[3]) time = { h: 21, m: 0 };
    if (time === null && match[5]) time = PART_OF_DAY[match[5].toLowerCase()];
  }
  [match, work] = extract(work, PART_ALONE);
  if (match && time === null) time = PART_OF_DAY[match[1].toLowerCase()];

  if (time !== null && bareHour && time.h < 12) {
    const later = { h: time.h + 12, m: time.m };
    const evening = NAMES_EVENING.test(sentence);
    const guess =
      dayOffset === null && localAt(now, 0, time) <= now && later.h < 24 && localAt(now, 0, later) > now;
    if (evening || guess) time = later;
  }

  const reminderText = cleanText(work);
  let dueAt: number | null = null;
  if (relativeDue !== null) {
    dueAt = relativeDue;
  } else if (recurrence !== null) {
    if (time === null) {
      return { kind: "needs", missing: "time", ...(reminderText ? { text: reminderText } : {}), recurrence };
    }
    dueAt = nextOccurrence(recurrence, time, now);
  } else if (time !== null || dayOffset !== null) {
    const at = time ?? { h: 9, m: 0 };
    dueAt = localAt(now, dayOffset ?? 0, at);
    if (dueAt <= now && dayOffset === null) dueAt = localAt(now, 1, at);
  }

  if (reminderText === "") return dueAt !== null && dueAt > now ? { kind: "needs", missing: "text", timed: true } : { kind: "needs", missing: "text" };
  if (dueAt === null) {
    return { kind: "needs", missing: "time", text: reminderText, ...(recurrence ? { recurrence } : {}) };
  }
  if (dueAt <= now) return { kind: "needs", missing: "time", text: reminderText };
  return { kind: "time", text: reminderText, dueAt, recurrence };
}

function fits(recurrence: string, weekday: number): boolean {
  if (recurrence === "daily") return true;
  if (recurrence === "weekdays") return weekday >= 1 && weekday <= 5;
  const weekly = /^weekly:([0-6])$/.exec(recurrence);
  return weekly !== null && Number(weekly[1]) === weekday;
}

/** The first time strictly after `after` on a day of the recurrence at that time of day. */
export function nextOccurrence(recurrence: string, time: TimeOfDay, after: number): number {
  for (let offset = 0; offset <= 7; offset++) {
    const candidate = localAt(after, offset, time);
    if (candidate > after && fits(recurrence, new Date(candidate).getDay())) return candidate;
  }
  return localAt(after, 7, time);
}

/** The next due time of a repeating reminder due at `dueAt`; null for a one-off one. */
export function nextAfterFire(recurrence: string | null, dueAt: number, now: number): number | null {
  if (!recurrence) return null;
  const due = new Date(dueAt);
  return nextOccurrence(recurrence, { h: due.getHours(), m: due.getMinutes() }, Math.max(now, dueAt));
}

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

/** When a reminder is due, in words: "in 5 minutes (10:35 AM)", "tomorrow at 8:00 AM", … */
export function describeWhen(dueAt: number, recurrence: string | null, now: number = Date.now()): string {
  const due = new Date(dueAt);
  const t = due.toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" });
  if (recurrence === "daily") return `every day at ${t}`;
  if (recurrence === "weekdays") return `every weekday at ${t}`;
  const weekly = recurrence ? /^weekly:([0-6])$/.exec(recurrence) : null;
  if (weekly) {
    const name = DAY_NAMES[Number(weekly[1])];
    return `every ${name[0].toUpperCase()}${name.slice(1)} at ${t}`;
  }
  const minutes = Math.round((dueAt - now) / 60_000);
  if (dueAt > now && minutes < 60) return `in ${minutes} minute${minutes === 1 ? "" : "s"} (${t})`;
  const today = new Date(now);
  if (sameDay(due, today)) return `today at ${t}`;
  const tomorrow = new Date(today.getFullYear(), today.getMonth(), today.getDate() + 1);
  if (sameDay(due, tomorrow)) return `tomorrow at ${t}`;
  const date = due.toLocaleDateString(undefined, { weekday: "long", month: "short", day: "numeric" });
  return `${date} at ${t}`;
}

const withoutExe = (name: string) => name.trim().toLowerCase().replace(/\.exe$/, "");

/** Whether the executable in front is one of the reminder's applications. */
export function appMatches(triggerApp: string, exe: string): boolean {
  const wanted = withoutExe(exe);
  return triggerApp
    .split("|")
    .map(withoutExe)
    .some((key) => key !== "" && key === wanted);
}

/**
 * The program a stored trigger names, for "when you open …": its first key,
 * or for several programs the spoken name that stands for them ("Terminal",
 * not the first of its programs, which may be another system's).
 */
export function triggerAppLabel(triggerApp: string): string {
  const keys = triggerApp.split("|");
  const alias = keys.length > 1 ? ALIASES_IN_ORDER.find((name) => APP_ALIASES[name].join("|") === triggerApp) : undefined;
  return alias ? capitalizeWords(alias) : keys[0];
}
