// Whether a message asks for something on the web: explicit commands, an
// implicit need for current information, or a short model classification.
import type { LlmProvider, LocalOptions } from "../providers/types";

export type IntentRecency = "any" | "day" | "week" | "month";
export type IntentTopic = "general" | "news";

export type WebIntent =
  | { action: "web_search"; query: string; recency: IntentRecency; topic: IntentTopic }
  | { action: "open_search_results_in_browser"; query: string }
  | { action: "open_specific_url"; url?: string; site?: string }
  | { action: "open_previous_results"; which: number | "all" }
  | { action: "compare_sources"; urls: string[]; question: string }
  | { action: "read_webpage"; url: string; question: string }
  | { action: "summarize_sources" }
  | { action: "answer_from_existing_knowledge" };

export const NO_WEB_INTENT: WebIntent = Object.freeze({ action: "answer_from_existing_knowledge" }) as WebIntent;

const GOOGLE_HOME = "https://www.google.com/";

export function stripPreamble(text: string): string {
  return text
    .trim()
    .replace(/^(?:(?:hey|hi|ok|okay|so)\s+)?mavo\b[,:]?\s*/i, "")
    .replace(/^(?:(?:can you|could you|would you|will you|please|pls|kindly|i want you to|i'd like you to)\s+)+/i, "")
    .trim();
}

export function cleanQuery(text: string): string {
  return text
    .trim()
    .replace(/^["'“”‘’]/, "")
    .replace(/["'“”‘’]$/, "")
    .replace(/[?.!\s]+$/, "")
    .replace(/\s+(?:please|pls|for me|thanks|thank you)$/i, "")
    .trim();
}

export function recencyFor(text: string): IntentRecency {
  if (/\b(?:today|tonight|right now|breaking|this morning|yesterday)\b/i.test(text)) return "day";
  if (/\b(?:this week|past week|last week)\b/i.test(text)) return "week";
  if (/\b(?:this month|past month|latest|newest|recent|current|news)\b/i.test(text)) return "month";
  return "any";
}

export function topicFor(text: string): IntentTopic {
  return /\b(?:news|headlines|happened|breaking|announced)\b/i.test(text) ? "news" : "general";
}

const TRAILING_PUNCTUATION = /[.,;:!?]+$/;

export function findAddresses(text: string): string[] {
  return (text.match(/https?:\/\/[^\s<>"')\]]+/gi) ?? []).map((u) => u.replace(TRAILING_PUNCTUATION, "")).filter(Boolean);
}

const BARE_DOMAIN =
  /^(?:www\.)?(?:[a-z0-9-]+\.)+(?:com|org|net|io|ai|dev|app|co|in|edu|gov|uk|de|me|info|tech|xyz)(?:\/\S*)?$/i;

export function normalizeUrl(text: string): string | null {
  const t = text.trim().replace(TRAILING_PUNCTUATION, "");
  if (/^https?:\/\//i.test(t)) return t;
  if (BARE_DOMAIN.test(t)) return `https://${t}`;
  return null;
}

const ORDINALS: Record<string, number> = {
  first: 1, "1st": 1, top: 1, second: 2, "2nd": 2, third: 3, "3rd": 3, fourth: 4, "4th": 4, fifth: 5, "5th": 5,
};

const BROWSER_SEARCH = [
  /^(?:open|launch|go to)\s+google\s+(?:and\s+)?(?:search|look up|find)\s+(?:(?:for|about)\s+)?(.+)$/i,
  /^(?:search|google|look up)\s+(?:google\s+)?(?:for\s+)?(.+?)\s+(?:in|on)\s+(?:(?:my|the)\s+)?(?:browser|chrome|edge|firefox)$/i,
  /^(?:show|open)\s+(?:me\s+)?(?:the\s+)?google results\s+(?:for|about)\s+(.+)$/i,
];

const SITE_OPENERS = "(?:open|go to|show me|take me to)";
const SITE_BY_NAME = [
  new RegExp(
    `^${SITE_OPENERS}\\s+(?:the\\s+)?(?:official\\s+)?(?:website|site|homepage|home page|docs|documentation|page)\\s+(?:of|for)\\s+(?:the\\s+)?(.+)$`,
    "i",
  ),
  new RegExp(`^${SITE_OPENERS}\\s+(?:the\\s+)?(.+?)(?:'s)?\\s+(?:official\\s+)?(?:website|site|homepage|home page|docs|documentation)$`, "i"),
];

const SEARCHES = [
  /^(?:search|look up|look for|find)\s+(?:on\s+)?(?:google|the web|the internet|online|the net)\s+(?:(?:for|about)\s+)?(.+)$/i,
  /^(?:search|look up|look for|find)\s+(?:for\s+)?(.+?)\s+(?:on|in)\s+(?:google|the web|the internet|online)(?:\s+and\s+(?:explain|tell|summari[sz]e)\b.*)?$/i,
  /^(?:google|search for|web search)\s+(.+)$/i,
  /^(?:search|look up)\s+(.+?)\s+online$/i,
  /^(?:search the web|search the internet|do a web search)\s+(?:(?:and|to)\s+(?:explain|find out|tell me)\s+)?(?:(?:about|for)\s+)?(.+)$/i,
];

function searchQueryFrom(capture: string): string {
  return cleanQuery(capture)
    .replace(/^(?:the\s+)?(?:internet|web)\s+(?:for|about)\s+/i, "")
    .replace(/^the\s+/i, "")
    .replace(/\s+(?:and|then)\s+(?:explain|tell|summari[sz]e|describe|give|show|let me know)\b.*$/i, "")
    .replace(/\s+(?:to me|for me)$/i, "")
    .trim();
}

export function detectWebIntent(text: string): WebIntent {
  const e = stripPreamble(text);
  const links = findAddresses(text);
  let m: RegExpMatchArray | null;

  for (const pattern of BROWSER_SEARCH) {
    if ((m = e.match(pattern))) return { action: "open_search_results_in_browser", query: cleanQuery(m[1] ?? "") };
  }
  if (/^(?:open|launch|go to|show)\s+(?:me\s+)?(?:google|google\.com)[.!]*$/i.test(e)) return { action: "open_specific_url", url: GOOGLE_HOME };
  if ((m = e.match(/^open\s+(?:the\s+)?(first|1st|second|2nd|third|3rd|fourth|4th|fifth|5th|top)\s+(?:search\s+)?(?:result|link|source)/i)))
    return { action: "open_previous_results", which: ORDINALS[(m[1] ?? "").toLowerCase()] ?? 1 };
  if ((m = e.match(/^open\s+(?:search\s+)?(?:result|link|source)\s+(?:number\s+)?(\d)(?!\d)/i)))
    return { action: "open_previous_results", which: Number(m[1]) };
  if (/^(?:open|show)\s+(?:all\s+)?(?:these|those|all the|the|all)\s+(?:sources|results|links)\b/i.test(e))
    return { action: "open_previous_results", which: "all" };
  if ((m = e.match(/^(?:open|launch|go to|visit|show me)\s+(\S+?)[.!]*$/i))) {
    const url = normalizeUrl(m[1] ?? "");
    if (url) return { action: "open_specific_url", url };
  }
  for (const pattern of SITE_BY_NAME) {
    if ((m = e.match(pattern))) {
      const kind = /\b(?:docs|documentation)\b/i.test(e) ? "documentation" : "website";
      return { action: "open_specific_url", site: `${cleanQuery(m[1] ?? "")} official ${kind}` };
    }
  }
  if (/\bcompare\b/i.test(e) && links.length >= 2) return { action: "compare_sources", urls: links.slice(0, 3), question: text.trim() };
  if (links.length >= 1 && /(?:\b(?:summari[sz]e|read|what does|what's on|explain|tldr|key points|about)\b|\btl;dr\b)/i.test(e))
    return { action: "read_webpage", url: links[0] ?? "", question: text.trim() };
  if (/^(?:summari[sz]e|recap)\s+(?:(?:the|these|those)\s+)?(?:sources|results|search results|what you found)\b/i.test(e))
    return { action: "summarize_sources" };
  for (const pattern of SEARCHES) {
    if ((m = e.match(pattern)) && cleanQuery(m[1] ?? "")) {
      const query = searchQueryFrom(m[1] ?? "");
      if (query) return { action: "web_search", query, recency: recencyFor(e), topic: topicFor(e) };
    }
  }
  if ((m = e.match(/^find\s+(?:me\s+)?(?:the\s+)?(official\s+(?:docs|documentation|website|site)\s+(?:for|of)\s+.+)$/i)))
    return { action: "web_search", query: cleanQuery(m[1] ?? ""), recency: "any", topic: "general" };
  return NO_WEB_INTENT;
}

const wholeWords = (phrases: readonly string[]) =>
  new RegExp(`(?<![\\p{L}\\p{N}])(?:${phrases.join("|")})(?![\\p{L}\\p{N}])`, "iu");

// Topics whose answer changes from day to day: any of them makes a search.
const CURRENT_TOPICS = wholeWords([
  "latest", "newest", "current", "recent", "breaking", "news", "headlines", "just released", "just announced",
  "just launched", "price of", "price", "prices", "stock", "share price", "exchange rate", "weather", "forecast", "score",
  "standings", "result of the", "results of the", "release date", "still alive", "still available", "still open",
  "who won", "who is the current", "who is the new",
]);

// Events that are news only when placed in time ("election results today", "what
// happened in 2026"); on their own they are as often the user's own ("my results").
const TIMED_EVENTS = wholeWords([
  "results", "scores", "winners?", "elections?", "versions?", "releases?", "released", "launch(?:ed)?",
  "what happened", "what's happening", "what is happening", "who's winning", "who is winning",
]);

// Words that only place a message in time: alone they name no topic
// ("long day today…", "are you excited about 2026?").
const TIME_WORDS = wholeWords([
  "today", "tonight", "yesterday", "this week", "this month", "this year", "this morning", "right now", "recently",
  "currently", "20(?:2[5-9]|3[0-9])",
]);

function escaped(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

const PERSONAL_WORDS = ["you", "your", "yours", "yourself", "i", "i'm", "i've", "me", "my", "mine", "myself", "mavo"];

function aboutHerOrTheUser(text: string, name: string): boolean {
  const names = [...PERSONAL_WORDS, name.trim()].filter(Boolean).map(escaped);
  return new RegExp(`(?<![\\p{L}\\p{N}])(?:${names.join("|")})(?![\\p{L}\\p{N}])`, "iu").test(text);
}

const CLOCK_ASK = "(?:(?:so|and|ok|okay|um|uh|hey|hi|quick question)[,:!]?\\s+)*(?:(?:do you know|can you tell me|could you tell me|tell me)\\s+)?";
const CLOCK_THING = "(?:(?:the|today's)\\s+)?(?:(?:current|local|exact)\\s+)?(?:time|date|day|weekday|day of the week|month|year)";
const CLOCK_AFTER = "(?:\\s+(?:is it|it is|is today|today|now|right now|currently|at the moment|here|please|again|exactly))*";
/**
 * A question about the local clock or calendar ("what time is it right now?",
 * "what's the date today?"): the system prompt holds the answer, so it is never searched.
 */
const CLOCK_QUESTION = new RegExp(
  `^${CLOCK_ASK}(?:(?:what|which)(?:'s|\\s+is|\\s+was)?\\s+${CLOCK_THING}|${CLOCK_THING}|what's today|what is today|how late is it|is it (?:still\\s+)?(?:monday|tuesday|wednesday|thursday|friday|saturday|sunday|the weekend|a weekday)(?:\\s+yet)?)${CLOCK_AFTER}[\\s?.!]*$`,
  "i",
);

export function asksClockOrCalendar(text: string): boolean {
  return CLOCK_QUESTION.test(stripPreamble(text).replace(/[’‘]/g, "'"));
}

/** `name` is hers, as the user set it. */
export function needsCurrentInfo(text: string, name = "Mavo"): boolean {
  const e = stripPreamble(text);
  if (e.length < 8 || e.length > 400) return false;
  if (asksClockOrCalendar(e)) return false;
  if (CURRENT_TOPICS.test(e)) return true;
  // An event placed in time is news, unless it is her own or the user's.
  return TIMED_EVENTS.test(e) && TIME_WORDS.test(e) && !aboutHerOrTheUser(e, name);
}

export function looksLikeFactualQuestion(text: string): boolean {
  const e = stripPreamble(text);
  if (e.split(/\s+/).filter(Boolean).length < 4 || e.length > 300) return false;
  if (/\b(?:you|your|yourself|mavo)\b/i.test(e)) return false;
  if (/^(?:hi|hello|hey|thanks|thank you|ok|okay)\b/i.test(e)) return false;
  if (asksClockOrCalendar(e)) return false;
  return e.endsWith("?") || /^(?:what|who|when|where|which|how|is|are|was|were|did|does|do|has|have|will|can)\b/i.test(e);
}

export function queryFromQuestion(text: string): string {
  const e = stripPreamble(text)
    .replace(
      /^(?:tell me|explain|show me|let me know|do you know|i want to know|what's|what is|what are|who's|who is|how (?:much|many) (?:is|are|does)|when (?:is|was|did)|did|has|have|is|are)\s+/i,
      "",
    )
    .replace(/^(?:about|the)\s+/i, "");
  return cleanQuery(e).slice(0, 200);
}

export function implicitSearch(text: string, name = "Mavo"): WebIntent {
  if (!needsCurrentInfo(text, name)) return NO_WEB_INTENT;
  const query = queryFromQuestion(text);
  if (query.length < 2) return NO_WEB_INTENT;
  return { action: "web_search", query, recency: recencyFor(text), topic: topicFor(text) };
}

export const WEB_CLASSIFIER_PROMPT = [
  "Decide if answering the user's message requires up-to-date information from the internet (events after your training, news, prices, schedules, versions, live data) that you cannot reliably know.",
  "Reply with exactly one line:",
  "SEARCH: <short web search query>",
  "or",
  "NO",
].join("\n");

export async function classifyWithModel(
  provider: LlmProvider,
  model: string,
  text: string,
  signal: AbortSignal,
  local: LocalOptions = {},
): Promise<WebIntent> {
  let reply = "";
  for await (const event of provider.streamChat({
    model,
    signal,
    temperature: 0,
    maxTokens: 24,
    local,
    messages: [
      { role: "system", content: WEB_CLASSIFIER_PROMPT },
      { role: "user", content: text.slice(0, 500) },
    ],
  })) {
    if (event.type === "delta") reply += event.text;
    if (reply.length > 200) break;
  }
  const m = reply.match(/^[ \t]*SEARCH:[ \t]*(.{2,200})$/im);
  if (!m) return NO_WEB_INTENT;
  const query = cleanQuery((m[1] ?? "").replace(/["“”]/g, ""));
  if (!query) return NO_WEB_INTENT;
  return { action: "web_search", query, recency: recencyFor(text), topic: topicFor(text) };
}

const acceptable = (t: string | undefined) => t !== undefined && t.length >= 2 && t.length <= 300;
const isWeb = (u: string | undefined) => u !== undefined && /^https?:\/\//i.test(u);

export function validateWebIntent(intent: WebIntent): WebIntent {
  switch (intent.action) {
    case "web_search":
    case "open_search_results_in_browser":
      return acceptable(intent.query.trim()) ? intent : NO_WEB_INTENT;
    case "open_specific_url":
      if (intent.url !== undefined) return isWeb(intent.url) && intent.url.length <= 2000 ? intent : NO_WEB_INTENT;
      return acceptable(intent.site) ? intent : NO_WEB_INTENT;
    case "read_webpage":
      return isWeb(intent.url) ? intent : NO_WEB_INTENT;
    case "compare_sources":
      return intent.urls.length >= 2 && intent.urls.every(isWeb) ? intent : NO_WEB_INTENT;
    case "open_previous_results":
      return intent.which === "all" || (Number.isInteger(intent.which) && intent.which >= 1 && intent.which <= 10)
        ? intent
        : NO_WEB_INTENT;
    default:
      return intent;
  }
}
