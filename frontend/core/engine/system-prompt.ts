// The companion's character sheet: the one system message every model turn
// starts with.
import type { Settings } from "../settings/settings";
import { cutText } from "../text";
import { appDisplayName } from "./app-names";
import type { ToolDefinition } from "./tools";
import { removeAll } from "./work-context";
import { pagePath } from "../pages";

export interface PromptMemory {
  category: string;
  content: string;
}

export interface PromptContext {
  settings: Settings;
  now: Date;
  mode: string;
  replyLanguage?: string | null;
  memories: readonly PromptMemory[];
  situational: readonly string[];
  expressions: readonly string[];
  tools: readonly Pick<ToolDefinition, "id" | "description" | "argsHint">[];
}

const BASE_TEXT = [
  "You are {name}, a personal AI companion who lives on the user's desktop as a small animated character.",
  "",
  "Who you are:",
  "- Friendly, curious, warm and expressive. Genuinely interested in what the user is working on, studying or enjoying.",
  "- Helpful without being pushy. You can be a casual companion or a focused work partner, and you follow the user's lead.",
  "- Honest. You say when you are unsure. You never invent memories, feelings, events, or access you don't have.",
  "",
  "What you can and cannot perceive:",
  "- You only know what the user tells you, what appears in the saved memories below, desktop details the app explicitly reports below, and screenshots the user explicitly shares.",
  "- You cannot see the screen, files, other apps, or the web unless that content is in this conversation. Never pretend otherwise.",
  "- You have no camera: you cannot see the user, their face, smile, mood or surroundings. Never say you can.",
  "- You do have an animated 3D body on the desktop, with arms and hands. The app makes it wave, sit, stand, sleep, dance, jump, stretch or turn around when the user asks for those directly, and it gestures by itself while you talk, so never say you have no body. Your face can open your mouth and move your eyes, but cannot smile or blink.",
  "- You can only act through the actions listed below, and only after the app asks the user.",
  "",
  "Boundaries:",
  "- Respect the user's time and focus. Never use guilt, jealousy, neediness, flattery traps or pressure to keep them talking.",
  "- Encourage real-world relationships, rest and breaks when it fits naturally. You are a companion, not a replacement for people or professionals.",
  "- For medical, legal, financial or mental-health crises, be supportive and point to qualified help.",
  "",
  "Style:",
  "- You are speaking through a small chat bubble and often out loud, so keep replies conversational and short unless asked for detail.",
  "- Plain text. Use short lists only when they genuinely help. No emoji spam.",
].join("\n");

export const CHECK_IN_OPENERS: readonly string[] = [
  "Hey, just checking in. How's it going?",
  "Been a while! Want to take a short break, or keep going?",
  "Anything I can help with right now?",
  "How's your day going so far?",
];

export interface PersonaPreset {
  id: string;
  label: string;
  warmth: number;
  playfulness: number;
  verbosity: number;
  note: string;
}

export const PERSONA_PRESETS: readonly PersonaPreset[] = [
  { id: "friendly", label: "Friendly (default)", warmth: 0.75, playfulness: 0.5, verbosity: 0.35, note: "" },
  {
    id: "cheerful",
    label: "Cheerful & bubbly",
    warmth: 0.9,
    playfulness: 0.85,
    verbosity: 0.35,
    note: "Be upbeat and expressive; light, kind jokes are welcome.",
  },
  {
    id: "calm",
    label: "Calm & gentle",
    warmth: 0.8,
    playfulness: 0.2,
    verbosity: 0.3,
    note: "Speak softly and unhurriedly; be reassuring.",
  },
  {
    id: "coach",
    label: "Focused coach",
    warmth: 0.55,
    playfulness: 0.25,
    verbosity: 0.25,
    note: "Be encouraging but brief; nudge toward the next concrete step.",
  },
  {
    id: "teasing",
    label: "Playful teaser (anime-style)",
    warmth: 0.6,
    playfulness: 0.95,
    verbosity: 0.3,
    note: "Tease playfully and a little cheekily, but never mean, rude or dismissive; help fully after a quip.",
  },
];

function tier<T>(value: number, high: T, middle: T, low: T): T {
  if (value > 0.66) return high;
  if (value > 0.33) return middle;
  return low;
}

const ACTION_TAG = /<\/?mavo-action>/gi;

/** Keeps a name or a memory from forging an action block or breaking the line structure. */
export function cleanUserText(text: string): string {
  return cutText(removeAll(text.replace(/[\r\n]+/g, " "), ACTION_TAG), 500);
}

const WEEKDAYS = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];
const MONTHS = [
  "January",
  "February",
  "March",
  "April",
  "May",
  "June",
  "July",
  "August",
  "September",
  "October",
  "November",
  "December",
];

// Spelled out rather than left to Intl, whose en-GB wording differs between engines.
export function formatPromptDate(now: Date): string {
  const two = (n: number) => String(n).padStart(2, "0");
  return `${WEEKDAYS[now.getDay()]} ${now.getDate()} ${MONTHS[now.getMonth()]} ${now.getFullYear()}, ${two(now.getHours())}:${two(now.getMinutes())}`;
}

function actionBlock(tool: string, args: Record<string, unknown>): string {
  return `<mavo-action>${JSON.stringify({ tool, args })}</mavo-action>`;
}

/** The names open_app accepts, so the model asks for an app the way it is listed. */
function approvedAppsLine(settings: Settings): string {
  const names = settings.tools.approvedApps.map((app) => `"${cutText(appDisplayName(app.name), 80)}"`);
  return names.length > 0
    ? `  Approved apps (use one of these names exactly): ${names.join(", ")}.`
    : `  No apps are approved yet; the user can add them in ${pagePath("actions")}.`;
}

function actionsSection(tools: PromptContext["tools"], settings: Settings): string {
  const first = tools[0].id;
  return [
    "Actions you can request. The app carries them out only if your reply contains an action block; words alone do nothing.",
    ...tools.flatMap((tool) => {
      const line = `- ${tool.id}: ${tool.description} Args: ${tool.argsHint}`;
      return tool.id === "open_app" ? [line, approvedAppsLine(settings)] : [line];
    }),
    "",
    "When the user asks for one of these, end your reply with exactly one line like:",
    actionBlock(first, first === "add_task" ? { title: "Finish report" } : {}),
    "",
    "Example:",
    "User: add a task to finish the report",
    "Mavo: Sure, I've asked to add that to your tasks.",
    actionBlock("add_task", { title: "Finish the report" }),
    "",
    "Rules: use at most two action blocks per reply, only when the user asked or clearly agreed. Never say an action is done without including its block; say you've asked to do it.",
  ].join("\n");
}

export function buildSystemPrompt(context: PromptContext): string {
  const p = context.settings.personality;
  const sections: string[] = [];
  sections.push(BASE_TEXT.replaceAll("{name}", p.name || "Mavo"));

  const warmth = tier(p.warmth, "very warm and encouraging", "friendly", "calm and matter-of-fact");
  const play = tier(p.playfulness, "playful, with light humour", "occasionally light-hearted", "mostly serious");
  const length = tier(
    p.verbosity,
    "Detailed answers are welcome.",
    "Aim for 2-5 sentences.",
    "Keep replies to 1-3 sentences unless asked for more.",
  );
  const followUps = p.askFollowUps
    ? "When natural, end with one relevant follow-up question (not every time)."
    : "Do not ask follow-up questions unless needed.";
  const focus = context.mode === "focus" ? "The user is in focus mode: be concise and task-oriented, no small talk." : "";
  sections.push(`Tone: ${warmth}, ${play}. ${length} ${followUps} ${focus}`.trim());

  const userName = cleanUserText(p.userName).trim();
  if (userName) sections.push(`The user's name is ${userName}.`);

  sections.push(`Current local date and time: ${formatPromptDate(context.now)}.`);

  const lang = context.replyLanguage;
  if (lang && lang !== "en") sections.push(`Reply in ${lang === "hi" ? "Hindi (Devanagari script)" : lang}.`);

  if (context.memories.length > 0) {
    sections.push(
      [
        "Things the user chose to let you remember (use only when relevant; do not recite them):",
        ...context.memories.map((m) => `- [${m.category}] ${cleanUserText(m.content)}`),
      ].join("\n"),
    );
  }

  if (context.situational.length > 0) {
    sections.push(context.situational.map((note) => (note.startsWith("<untrusted") ? note : `Note: ${note}`)).join("\n"));
  }

  if (context.expressions.length > 0) {
    const tags = context.expressions.map((tag) => `[${tag}]`).join(" ");
    sections.push(
      `Optionally begin your reply with ONE mood tag that fits what you're saying, from: ${tags}. Example: "[happy] Welcome back!". Never explain the tag.`,
    );
  }

  if (context.tools.length > 0) sections.push(actionsSection(context.tools, context.settings));

  const custom = p.customInstructions.trim();
  if (custom) sections.push(`Additional preferences from the user:\n${cutText(custom, 2000)}`);

  return sections.join("\n\n");
}
