import { describe, expect, it } from "vitest";
import { scripted } from "../providers/testing";
import { googleSearchUrl, normalizeResults, sanitizeQuery, SearchError, webSearch, type SearchProvider } from "./search";

const NOW = 1_700_000_000_000;
const ok = (body: unknown) => ({ status: 200, pieces: [JSON.stringify(body)] });
const search = (provider: SearchProvider, transport: ReturnType<typeof scripted>, options = {}, googleCx = "cx-1") =>
  webSearch(provider, "rust async", { count: 3, recency: "week", language: "de-DE", topic: "news", ...options }, { transport, googleCx, now: () => NOW });

async function failure(promise: Promise<unknown>): Promise<SearchError> {
  try {
    await promise;
  } catch (error) {
    expect(error).toBeInstanceOf(SearchError);
    return error as SearchError;
  }
  throw new Error("expected a SearchError");
}

describe("webSearch request shapes", () => {
  it.each([
    {
      provider: "tavily" as const,
      answer: { results: [{ title: "T", url: "https://a.example/x", content: "snip", published_date: "2025-01-02" }] },
      request: {
        provider: "search-tavily", method: "POST", auth: true, url: "https://api.tavily.com/search",
        headers: { accept: "application/json", "content-type": "application/json" },
      },
      body: { query: "rust async", max_results: 3, topic: "news", search_depth: "basic", time_range: "week" },
    },
    {
      provider: "brave" as const,
      answer: { web: { results: [{ title: "T", url: "https://a.example/x", description: "snip", page_age: "2025-01-02" }] } },
      request: {
        provider: "search-brave", method: "GET", auth: true,
        url: "https://api.search.brave.com/res/v1/web/search?q=rust+async&count=3&search_lang=de&safesearch=moderate&freshness=pw",
        headers: { accept: "application/json" },
      },
      body: undefined,
    },
    {
      provider: "google" as const,
      answer: { items: [{ title: "T", link: "https://a.example/x", snippet: "snip", pagemap: { metatags: [{ "article:published_time": "2025-01-02" }] } }] },
      request: {
        provider: "search-google", method: "GET", auth: true,
        url: "https://www.googleapis.com/customsearch/v1?cx=cx-1&q=rust+async&num=3&lr=lang_de&safe=active&dateRestrict=w1",
        headers: { accept: "application/json" },
      },
      body: undefined,
    },
    {
      provider: "wikipedia" as const,
      answer: { query: { search: [{ title: "Rust (language)", snippet: "<b>snip</b>", timestamp: "2025-01-02T10:00:00Z" }] } },
      request: {
        provider: "wikipedia", method: "GET", auth: false,
        url: "https://de.wikipedia.org/w/api.php?action=query&list=search&srsearch=rust+async&srlimit=3&format=json&utf8=1",
        headers: { accept: "application/json", "api-user-agent": "MavoDesktopCompanion/0.1 (personal desktop assistant)" },
      },
      body: undefined,
    },
  ])("$provider", async ({ provider, answer, request, body }) => {
    const transport = scripted(ok(answer));
    const response = await search(provider, transport);
    expect(transport.requests[0]).toMatchObject({ ...request, timeoutMs: 12000 });
    expect(transport.bodies()[0]).toEqual(body);
    const wiki = provider === "wikipedia";
    expect(response).toEqual({
      provider,
      query: "rust async",
      retrievedAt: NOW,
      results: [
        {
          rank: 1,
          title: wiki ? "Rust (language)" : "T",
          url: wiki ? "https://de.wikipedia.org/wiki/Rust_(language)" : "https://a.example/x",
          snippet: "snip",
          domain: wiki ? "de.wikipedia.org" : "a.example",
          publishedAt: wiki ? "updated 2025-01-02" : "2025-01-02",
          retrievedAt: NOW,
        },
      ],
    });
  });

  it("clamps the count, leaves recency out for any, and falls back to the English edition", async () => {
    const t = scripted(ok({}), ok({}), ok({}));
    await search("brave", t, { count: 0, recency: "any" });
    await search("tavily", t, { count: 25, recency: "any", topic: "general" });
    await search("wikipedia", t, { language: "1x" });
    expect(t.requests[0]?.url).toContain("count=1&");
    expect(t.requests[0]?.url).not.toContain("freshness");
    expect(t.bodies()[1]).toEqual({ query: "rust async", max_results: 10, topic: "general", search_depth: "basic" });
    expect(t.requests[2]?.url).toMatch(/^https:\/\/en\.wikipedia\.org\//);
  });
});

describe("webSearch failures", () => {
  it.each([
    { reply: { status: 429, headers: { "retry-after": "7" }, pieces: ["{}"] }, code: "rate_limit", user: "Brave Search is rate-limiting searches; try again in 7 s." },
    { reply: { status: 429, pieces: [""] }, code: "rate_limit", user: "Brave Search is rate-limiting searches; try again shortly." },
    { reply: { status: 432, pieces: ['{"detail":{"error":"plan limit"}}'] }, code: "quota", user: "Brave Search says your plan's search quota is used up." },
    { reply: { status: 401, pieces: ['{"error":"bad key"}'] }, code: "auth", user: "Brave Search rejected the API key. Check it in Settings → Web search." },
    { reply: { status: 503, pieces: ['{"message":"down"}'] }, code: "server", user: "Brave Search failed (down)." },
    { reply: { status: 503, pieces: [""] }, code: "server", user: "Brave Search failed (HTTP 503)." },
    { reply: { status: 400, pieces: ["<html>nope</html>"] }, code: "bad_request", user: "Brave Search failed (<html>nope</html>)." },
    { reply: { status: 200, pieces: ["not json"] }, code: "server", user: "Brave Search failed (unreadable response)." },
    { reply: { error: Object.assign(new Error("x"), { name: "AbortError" }) }, code: "cancelled", user: "Search cancelled." },
    { reply: { error: new Error("Request timed out") }, code: "timeout", user: "Brave Search didn't answer in time." },
    { reply: { error: new Error("No API key saved for this provider.") }, code: "not_configured", user: "Brave Search isn't set up yet. Add a key in Settings → Web search." },
    { reply: { error: new Error("connection refused") }, code: "network", user: "Couldn't reach Brave Search. Are you online?" },
  ])("$code: $user", async ({ reply, code, user }) => {
    const error = await failure(search("brave", scripted(reply)));
    expect(error.code).toBe(code);
    expect(error.userMessage).toBe(user);
  });

  it.each([
    ["wikipedia", "Couldn't reach Wikipedia. Are you online?"],
    ["google", "Couldn't reach Google Programmable Search. Are you online?"],
    ["tavily", "Couldn't reach Tavily. Are you online?"],
  ] as const)("a sentence names %s without the option's notes", (provider, user) => {
    expect(new SearchError(provider, "network", "connection refused").userMessage).toBe(user);
  });

  // Every provider with every code: a sentence never says a word twice in a
  // row, as "Google Programmable Search search failed" did.
  const PROVIDERS = ["tavily", "brave", "google", "wikipedia"] as const;
  const CODES = ["not_configured", "auth", "quota", "rate_limit", "timeout", "network", "cancelled", "server", "bad_request"] as const;
  it.each(PROVIDERS.flatMap((provider) => CODES.map((code) => [provider, code] as const)))(
    "%s %s says each word once",
    (provider, code) => {
      const text = new SearchError(provider, code, "Search is down").userMessage;
      expect(text).not.toMatch(/\b(\p{L}+)\s+\1\b/iu);
    },
  );

  it.each([
    ["wikipedia", "Wikipedia search failed (down)."],
    ["tavily", "Tavily search failed (down)."],
    ["google", "Google Programmable Search failed (down)."],
  ] as const)("a failed search by %s reads as one name", (provider, user) => {
    expect(new SearchError(provider, "server", "down").userMessage).toBe(user);
  });

  it("redacts keys from messages the user sees", async () => {
    const error = await failure(search("tavily", scripted({ status: 400, pieces: ['{"error":"key sk-abcdefghijklmnopqrstu is invalid"}'] })));
    expect(error.userMessage).toBe("Tavily search failed (key [redacted] is invalid).");
  });

  it("refuses before any request: an empty query and Google without cx", async () => {
    const t = scripted();
    const empty = await failure(webSearch("tavily", "someone@example.com", {}, { transport: t }));
    expect([empty.code, empty.message]).toEqual(["bad_request", "empty query"]);
    const google = await failure(search("google", t, {}, "  "));
    expect([google.code, google.message]).toEqual(["not_configured", "Search engine ID (cx) missing"]);
    expect(google.userMessage).toBe("Google Programmable Search isn't set up yet. Add a key in Settings → Web search.");
    expect(t.requests).toHaveLength(0);
  });
});

describe("query and result cleaning", () => {
  it.each([
    ["card 4111 1111 1111 1111 balance", "card balance"],
    ["mail me at a.b+c@mail.example.org about it", "mail me at about it"],
    ["why is sk-proj1234567890 failing", "why is failing"],
    ["token ghp_abcdefgh1234 leaked", "token leaked"],
    ["call 555-123-4567 now", "call now"],
    ["year 2025 results", "year 2025 results"],
  ])("sanitizeQuery(%s)", (input, output) => expect(sanitizeQuery(input)).toBe(output));

  it("normalizeResults keeps web addresses once, cleans texts and ranks in order", () => {
    const results = normalizeResults(
      [
        { title: "<b>Salt &amp; Pepper</b>", url: " https://www.a.example/1 ", snippet: "&lt;b&gt;kept&lt;/b&gt;  text" },
        { title: "dup", url: "https://www.a.example/1" },
        { title: "rel", url: "/relative" },
        { title: "ftp", url: "ftp://x.example/" },
        { title: "", url: "HTTPS://b.example/2", publishedAt: "  " },
        { title: "<<b>i>nested</b>", url: "https://c.example/3", publishedAt: "x".repeat(50) },
        { title: "over", url: "https://d.example/4" },
      ],
      3,
      NOW,
    );
    expect(results.map((r) => [r.rank, r.title, r.url, r.snippet, r.publishedAt])).toEqual([
      [1, "Salt & Pepper", "https://www.a.example/1", "<b>kept</b> text", null],
      [2, "b.example", "HTTPS://b.example/2", "", null],
      [3, "i>nested", "https://c.example/3", "", "x".repeat(40)],
    ]);
    expect(results[0]?.domain).toBe("a.example");
  });

  it("googleSearchUrl", () => {
    expect(googleSearchUrl("  cats & dogs ")).toBe("https://www.google.com/search?q=cats%20%26%20dogs");
  });
});
