import { describe, expect, it } from "vitest";
import type { LlmProvider } from "../providers/types";
import { EVERYDAY_MESSAGES } from "../testing";
import {
  classifyWithModel,
  detectWebIntent,
  implicitSearch,
  looksLikeFactualQuestion,
  NO_WEB_INTENT,
  normalizeUrl,
  validateWebIntent,
  type WebIntent,
} from "./intents";

const NO = NO_WEB_INTENT;
const search = (query: string, recency = "any", topic = "general"): WebIntent => ({ action: "web_search", query, recency, topic }) as WebIntent;

describe("detectWebIntent", () => {
  it.each<[string, WebIntent]>([
    ["Hey Mavo, could you please search the web for the weather in Pune", search("weather in Pune")],
    ["search the internet for latest rust release and explain it", search("latest rust release", "month")],
    ["look up black holes online", search("black holes")],
    ["google today's headlines", search("today's headlines", "day", "news")],
    ["search for cheap flights on google", search("cheap flights")],
    ["find official docs for vite", search("official docs for vite")],
    ["do a web search about quantum dots for me", search("quantum dots")],
    ["search “the best pizza” in my browser", { action: "open_search_results_in_browser", query: "the best pizza" }],
    ["open google and search for llamas", { action: "open_search_results_in_browser", query: "llamas" }],
    ["show me the google results for tea", { action: "open_search_results_in_browser", query: "tea" }],
    ["open google.com!", { action: "open_specific_url", url: "https://www.google.com/" }],
    ["open the second result", { action: "open_previous_results", which: 2 }],
    ["Mavo: open top link", { action: "open_previous_results", which: 1 }],
    ["open result number 7", { action: "open_previous_results", which: 7 }],
    ["open result 12", NO],
    ["open all the sources in chrome", { action: "open_previous_results", which: "all" }],
    ["open wikipedia.org", { action: "open_specific_url", url: "https://wikipedia.org" }],
    ["visit https://example.com/a.", { action: "open_specific_url", url: "https://example.com/a" }],
    ["open notepad", NO],
    ["go to the official website of Blender", { action: "open_specific_url", site: "Blender official website" }],
    ["show me the Blender docs", { action: "open_specific_url", site: "Blender official documentation" }],
    [
      "compare https://a.example/1, https://b.example/2 and https://c.example/3 https://d.example/4",
      { action: "compare_sources", urls: ["https://a.example/1", "https://b.example/2", "https://c.example/3"], question: "compare https://a.example/1, https://b.example/2 and https://c.example/3 https://d.example/4" },
    ],
    ["tl;dr https://a.example/post?", { action: "read_webpage", url: "https://a.example/post", question: "tl;dr https://a.example/post?" }],
    ["https://a.example/x looks nice", NO],
    ["summarize what you found", { action: "summarize_sources" }],
    ["what's the capital of France?", NO],
  ])("%s", (text, intent) => expect(detectWebIntent(text)).toEqual(intent));
});

describe("implicit research", () => {
  it.each<[string, WebIntent]>([
    ["what's the latest version of Firefox?", search("latest version of Firefox", "month")],
    ["who won the match yesterday", search("who won the match yesterday", "day")],
    ["weather in Pune", search("weather in Pune")],
    ["How tall is Mount Everest?", NO],
    ["news", NO],
    ["can you tell me the weather forecast for today?", search("weather forecast for today", "day")],
    ["what happened today?", search("what happened today", "day", "news")],
    ["How are you today?", NO],
    ["What are you up to tonight?", NO],
    ["How was your morning? Mine started early this morning.", NO],
    ["Mavo, did you sleep well yesterday?", NO],
    ["I'm so tired today", NO],
    ["what's the weather like for you today?", search("weather like for you today", "day")],
  ])("%s", (text, intent) => expect(implicitSearch(text)).toEqual(intent));

  // A time word places a message in time; only a topic of current information beside it makes a search.
  it.each([
    "what a beautiful day today!",
    "happy friday! any plans tonight?",
    "long day today…",
    "it's so cold this morning",
    "are you excited about 2026?",
    "good morning! ready for today?",
    "tonight we're making pasta",
    "2025 was a tough year",
    "what a week this has been, this week was mad",
    "the kids were so loud yesterday",
    "right now I just want a nap",
    "Monday again. Back to work today",
    "so what's the plan for this weekend, today or tomorrow?",
    "heading to the beach right now!",
    "I got my exam results today",
    "did you see my new version of the logo this morning?",
    "What are you currently reading?",
  ])("small talk placed in time is not searched: %s", (text) => {
    expect(implicitSearch(text)).toEqual(NO);
  });

  it.each<[string, WebIntent]>([
    ["any news from Japan today?", search("any news from Japan today", "day", "news")],
    ["bitcoin price right now", search("bitcoin price right now", "day")],
    ["who won the election yesterday?", search("who won the election yesterday", "day")],
    ["election results this morning", search("election results this morning", "day")],
    ["what happened in Berlin yesterday?", search("what happened in Berlin yesterday", "day", "news")],
    ["which versions of Node were released this year?", search("which versions of Node were released this year")],
    ["scores of tonight's games", search("scores of tonight's games", "day")],
    ["weather in Oslo this week", search("weather in Oslo this week", "week")],
    ["what's the forecast for 2026 elections", search("forecast for 2026 elections")],
  ])("a topic of current information beside a time word is searched: %s", (text, intent) => {
    expect(implicitSearch(text)).toEqual(intent);
  });

  it.each(EVERYDAY_MESSAGES)("an everyday message is not searched: %s", (text) => {
    expect(implicitSearch(text)).toEqual(NO);
  });

  // The local date and time are in her prompt: such questions reach the model unsearched.
  it.each([
    "what time is it right now?",
    "what's the date today?",
    "What’s today’s date?",
    "hey, what time is it?",
    "Mavo, what day is it today?",
    "do you know what time it is?",
    "could you tell me the current time please",
    "what year is it",
    "which day of the week is it?",
    "what is today",
    "is it friday yet?",
    "what month is it now",
  ])("a question about the clock or the calendar is never searched: %s", (text) => {
    expect(implicitSearch(text)).toEqual(NO);
    expect(looksLikeFactualQuestion(text)).toBe(false);
  });

  it.each([
    ["what time is it in Tokyo?", true],
    ["what year did the Berlin wall fall?", true],
    ["what's the date of the next full moon?", true],
  ])("a question about another place or a date in history is still a factual question: %s", (text, factual) => {
    expect(looksLikeFactualQuestion(text)).toBe(factual);
  });

  it.each<[string, string, boolean]>([
    ["How's Luna feeling today?", "Luna", false],
    ["How's Luna feeling today?", "Mavo", false],
    ["What happened to Luna yesterday?", "Luna", false],
    ["What happened to Luna yesterday?", "Mavo", true],
    ["Luna, what are the latest news today?", "Luna", true],
  ])("%s (her name %s) needs a search: %s", (text, name, expected) =>
    expect(implicitSearch(text, name).action === "web_search").toBe(expected),
  );

  it.each([
    ["How tall is Mount Everest?", true],
    ["Where is the Eiffel tower", true],
    ["how are you doing today?", false],
    ["thanks, what is that thing?", false],
    ["is it?", false],
    ["I like big red apples.", false],
  ])("looksLikeFactualQuestion(%s) = %s", (text, expected) => expect(looksLikeFactualQuestion(text)).toBe(expected));

  it("normalizeUrl", () => {
    expect(normalizeUrl("www.example.co/path,")).toBe("https://www.example.co/path");
    expect(normalizeUrl("HTTP://x")).toBe("HTTP://x");
    expect(normalizeUrl("readme.txt")).toBeNull();
  });
});

describe("classifyWithModel", () => {
  const model = (reply: string): LlmProvider & { seen: unknown[] } => {
    const seen: unknown[] = [];
    return {
      id: "ollama",
      seen,
      async *streamChat(request) {
        seen.push(request);
        for (const piece of reply.match(/.{1,5}/gs) ?? []) yield { type: "delta", text: piece };
        yield { type: "done" };
      },
    } as LlmProvider & { seen: unknown[] };
  };

  it.each<[string, WebIntent]>([
    ['SEARCH: "rust 1.80 release notes"', search("rust 1.80 release notes")],
    ["Sure.\n  search: today's news", search("today's news")],
    ["NO", NO],
    ["I think you should look it up", NO],
  ])("%s", async (reply, intent) => {
    const provider = model(reply);
    expect(await classifyWithModel(provider, "m", "x".repeat(600), new AbortController().signal, { keepAlive: "5m" })).toEqual(intent);
    expect(provider.seen[0]).toMatchObject({ model: "m", temperature: 0, maxTokens: 24, local: { keepAlive: "5m" } });
    expect((provider.seen[0] as { messages: { content: string }[] }).messages[1]?.content).toHaveLength(500);
  });
});

describe("validateWebIntent", () => {
  it.each<[WebIntent, boolean]>([
    [search("a"), false],
    [search("ab"), true],
    [{ action: "open_previous_results", which: 0 }, false],
    [{ action: "open_previous_results", which: 11 }, false],
    [{ action: "open_previous_results", which: 10 }, true],
    [{ action: "read_webpage", url: "ftp://x.example", question: "" }, false],
    [{ action: "open_specific_url", url: `https://x.example/${"a".repeat(2000)}` }, false],
    [{ action: "open_specific_url", site: "x" }, false],
    [{ action: "compare_sources", urls: ["https://a.example", "javascript:alert(1)"], question: "" }, false],
    [{ action: "summarize_sources" }, true],
  ])("%j", (intent, kept) => expect(validateWebIntent(intent)).toEqual(kept ? intent : NO));
});
