// The search client: one request shape per provider, sent through the host's
// transport (the host attaches the key), every answer normalized to the same
// results and every failure to a SearchError the user can read.
import { redactSecrets } from "../providers/errors";
import { readAll } from "../providers/http";
import type { Transport, TransportRequest } from "../host/transport";
import { pagePath } from "../pages";

export type SearchProvider = "tavily" | "brave" | "google" | "wikipedia";
export type SearchErrorCode =
  | "not_configured"
  | "auth"
  | "quota"
  | "rate_limit"
  | "timeout"
  | "network"
  | "cancelled"
  | "server"
  | "bad_request";
export type Recency = "any" | "day" | "week" | "month" | "year";
export type Topic = "general" | "news";

export interface SearchProviderInfo {
  id: SearchProvider;
  /** The option's text in the settings. */
  label: string;
  /** What sentences call it. */
  name: string;
  secretId?: string;
  keyHelpUrl?: string;
  docsUrl: string;
  costNote: string;
  supportsRecency: boolean;
}

export const SEARCH_PROVIDERS: readonly SearchProviderInfo[] = [
  {
    id: "tavily",
    name: "Tavily",
    label: "Tavily",
    secretId: "search-tavily",
    keyHelpUrl: "https://app.tavily.com/home",
    docsUrl: "https://docs.tavily.com/documentation/api-reference/endpoint/search",
    costNote: "Free plan: 1,000 credits/month, no card (1 credit per basic search). Paid: $30/month for 4,000, or $0.008 per credit.",
    supportsRecency: true,
  },
  {
    id: "brave",
    name: "Brave Search",
    label: "Brave Search",
    secretId: "search-brave",
    keyHelpUrl: "https://api-dashboard.search.brave.com/app/keys",
    docsUrl: "https://api-dashboard.search.brave.com/app/documentation/web-search/get-started",
    costNote: "$5 per 1,000 searches, with monthly free credits; Brave asks for a card to prevent abuse.",
    supportsRecency: true,
  },
  {
    id: "google",
    name: "Google Programmable Search",
    label: "Google Programmable Search (existing customers)",
    secretId: "search-google",
    keyHelpUrl: "https://console.cloud.google.com/apis/credentials",
    docsUrl: "https://developers.google.com/custom-search/v1/reference/rest/v1/cse/list",
    costNote:
      "Closed to new customers; service ends 1 Jan 2027. 100 free queries/day, then $5 per 1,000 (max 10k/day). Needs a Search engine ID (cx).",
    supportsRecency: true,
  },
  {
    id: "wikipedia",
    name: "Wikipedia",
    label: "Wikipedia (no key, encyclopedia only)",
    docsUrl: "https://www.mediawiki.org/wiki/API:Search",
    costNote: "Free, no key. Only Wikipedia articles: good for background, not for news or prices.",
    supportsRecency: false,
  },
];

export function providerLabel(provider: string): string {
  return SEARCH_PROVIDERS.find((p) => p.id === provider)?.label ?? provider;
}

/** The provider as a sentence names it, without the option's notes in brackets. */
export function providerName(provider: string): string {
  return SEARCH_PROVIDERS.find((p) => p.id === provider)?.name ?? provider;
}

/** "Tavily search", but "Brave Search" alone: a name that ends in the word isn't followed by it again. */
function searchBy(name: string): string {
  return /\bsearch$/i.test(name) ? name : `${name} search`;
}

export class SearchError extends Error {
  override readonly name = "SearchError";

  constructor(
    readonly provider: SearchProvider,
    readonly code: SearchErrorCode,
    message: string,
    readonly retryAfterSec?: number,
  ) {
    // Shown to the user: scrubbed like every provider error.
    super(redactSecrets(message));
  }

  get userMessage(): string {
    const label = providerName(this.provider);
    switch (this.code) {
      case "not_configured":
        return `${label} isn't set up yet. Add a key in ${pagePath("search")}.`;
      case "auth":
        return `${label} rejected the API key. Check it in ${pagePath("search")}.`;
      case "quota":
        return `${label} says your plan's search quota is used up.`;
      case "rate_limit":
        return `${label} is rate-limiting searches${this.retryAfterSec !== undefined ? `; try again in ${this.retryAfterSec} s` : "; try again shortly"}.`;
      case "timeout":
        return `${label} didn't answer in time.`;
      case "network":
        return `Couldn't reach ${label}. Are you online?`;
      case "cancelled":
        return "Search cancelled.";
      default:
        return `${searchBy(label)} failed (${this.message}).`;
    }
  }
}

export interface SearchResult {
  rank: number;
  title: string;
  url: string;
  snippet: string;
  domain: string;
  publishedAt: string | null;
  retrievedAt: number;
}

export interface SearchResponse {
  provider: SearchProvider;
  query: string;
  results: SearchResult[];
  retrievedAt: number;
}

export interface SearchOptions {
  count?: number;
  recency?: Recency | string;
  language?: string;
  topic?: Topic;
  signal?: AbortSignal;
  timeoutMs?: number;
}

export interface SearchContext {
  transport: Transport;
  googleCx?: string;
  now?: () => number;
}

interface RawResult {
  title?: unknown;
  url?: unknown;
  snippet?: unknown;
  publishedAt?: unknown;
}

export function domainOf(url: string): string {
  try {
    return new URL(url).hostname.replace(/^www\./i, "");
  } catch {
    return "";
  }
}

export function googleSearchUrl(query: string): string {
  return `https://www.google.com/search?q=${encodeURIComponent(query.trim().slice(0, 300))}`;
}

const EMAIL = /[A-Za-z0-9_.+-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)+/g;
// OpenAI, Tavily, Google API keys, GitHub personal tokens, Slack bot and user tokens.
const KEY_LIKE = /\b(?:sk-|tvly-|AIza|ghp_|github_pat_|xoxb-|xoxp-)[A-Za-z0-9_-]{8,}/g;
const LONG_NUMBER = /\d[\d -]{8,}\d/g;

export function sanitizeQuery(text: string): string {
  return text
    .replace(EMAIL, " ")
    .replace(KEY_LIKE, " ")
    .replace(LONG_NUMBER, " ")
    .replace(/\s+/g, " ")
    .trim()
    .slice(0, 300);
}

/** Tags out (repeated until none is left), then the few entities providers use. */
export function cleanResultText(text: string): string {
  let out = text;
  for (let before = ""; before !== out; ) {
    before = out;
    out = out.replace(/<[^>]*>/g, "");
  }
  return out
    .replace(/&quot;/g, '"')
    .replace(/&#0?39;/g, "'")
    .replace(/&amp;/g, "&")
    .replace(/&lt;/g, "<")
    .replace(/&gt;/g, ">")
    .replace(/\s+/g, " ")
    .trim();
}

const textOf = (value: unknown) => (typeof value === "string" ? value : "");

export function normalizeResults(raw: readonly RawResult[], count: number, now: number): SearchResult[] {
  const out: SearchResult[] = [];
  const seen = new Set<string>();
  for (const item of raw) {
    if (out.length >= count) break;
    const url = textOf(item.url).trim();
    if (!/^https?:\/\//i.test(url) || seen.has(url)) continue;
    seen.add(url);
    const published = textOf(item.publishedAt).trim();
    const domain = domainOf(url);
    const title = cleanResultText(textOf(item.title)).slice(0, 200);
    out.push({
      rank: out.length + 1,
      title: title || domain,
      url,
      snippet: cleanResultText(textOf(item.snippet)).slice(0, 500),
      domain,
      publishedAt: published ? published.slice(0, 40) : null,
      retrievedAt: now,
    });
  }
  return out;
}

function errorName(error: unknown): string {
  return typeof error === "object" && error !== null && "name" in error ? String((error as { name: unknown }).name) : "";
}

function errorMessage(error: unknown): string {
  if (typeof error === "string") return error;
  if (typeof error === "object" && error !== null && "message" in error) {
    const { message } = error as { message: unknown };
    return typeof message === "string" ? message : "";
  }
  return "";
}

export function reportProviderError(provider: SearchProvider, thrown: unknown): SearchError {
  if (thrown instanceof SearchError) return thrown;
  const name = errorName(thrown);
  const message = errorMessage(thrown);
  if (name === "AbortError" || /cancel/i.test(message)) return new SearchError(provider, "cancelled", "cancelled");
  if (name === "TimeoutError" || /timed out|timedout|timeout|time out/i.test(message))
    return new SearchError(provider, "timeout", message);
  if (/no api key|saved key|no key|not set/i.test(message)) return new SearchError(provider, "not_configured", message);
  return new SearchError(provider, "network", message);
}

function statusMessage(body: string): string {
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    return body.slice(0, 120);
  }
  const o = (parsed && typeof parsed === "object" ? parsed : {}) as Record<string, unknown>;
  const nested = (v: unknown, key: string) => (v && typeof v === "object" ? (v as Record<string, unknown>)[key] : undefined);
  const candidates = [o.error, nested(o.error, "message"), o.detail, nested(o.detail, "error"), o.message];
  const found = candidates.find((c): c is string => typeof c === "string");
  return (found ?? "").slice(0, 200);
}

function statusCode(status: number): SearchErrorCode {
  if (status === 401 || status === 403) return "auth";
  if (status === 429) return "rate_limit";
  if (status === 402 || status === 432 || status === 433) return "quota";
  if (status >= 500) return "server";
  return "bad_request";
}

const RECENCY_KEYS: Record<string, { tavily: string; brave: string; google: string }> = {
  day: { tavily: "day", brave: "pd", google: "d1" },
  week: { tavily: "week", brave: "pw", google: "w1" },
  month: { tavily: "month", brave: "pm", google: "m1" },
  year: { tavily: "year", brave: "py", google: "y1" },
};

function query(params: Record<string, string | number | undefined>): string {
  const search = new URLSearchParams();
  for (const [key, value] of Object.entries(params)) if (value !== undefined) search.append(key, String(value));
  return search.toString();
}

type Json = Record<string, unknown>;
const list = (v: unknown): Json[] => (Array.isArray(v) ? (v as Json[]) : []);
const obj = (v: unknown): Json => (v && typeof v === "object" && !Array.isArray(v) ? (v as Json) : {});

interface Plan {
  request: Omit<TransportRequest, "signal" | "timeoutMs">;
  items(body: Json): RawResult[];
}

function plan(provider: SearchProvider, q: string, n: number, recency: string, lang: string, topic: Topic | undefined, cx: string): Plan {
  const r = RECENCY_KEYS[recency];
  switch (provider) {
    case "tavily":
      return {
        request: {
          provider: "search-tavily",
          url: "https://api.tavily.com/search",
          method: "POST",
          auth: true,
          body: JSON.stringify({
            query: q,
            max_results: n,
            topic: topic === "news" ? "news" : "general",
            search_depth: "basic",
            ...(r ? { time_range: r.tavily } : {}),
          }),
        },
        items: (b) => list(b.results).map((i) => ({ title: i.title, url: i.url, snippet: i.content, publishedAt: i.published_date })),
      };
    case "brave":
      return {
        request: {
          provider: "search-brave",
          url: `https://api.search.brave.com/res/v1/web/search?${query({ q, count: n, search_lang: lang, safesearch: "moderate", freshness: r?.brave })}`,
          method: "GET",
          auth: true,
        },
        items: (b) => list(obj(b.web).results).map((i) => ({ title: i.title, url: i.url, snippet: i.description, publishedAt: i.page_age })),
      };
    case "google":
      return {
        request: {
          provider: "search-google",
          url: `https://www.googleapis.com/customsearch/v1?${query({ cx, q, num: Math.min(n, 10), lr: `lang_${lang}`, safe: "active", dateRestrict: r?.google })}`,
          method: "GET",
          auth: true,
        },
        items: (b) =>
          list(b.items).map((i) => ({
            title: i.title,
            url: i.link,
            snippet: i.snippet,
            publishedAt: list(obj(i.pagemap).metatags)[0]?.["article:published_time"],
          })),
      };
    default: {
      const host = /^[a-z]{2}$/.test(lang) ? `${lang}.wikipedia.org` : "en.wikipedia.org";
      return {
        request: {
          provider: "wikipedia",
          url: `https://${host}/w/api.php?${query({ action: "query", list: "search", srsearch: q, srlimit: n, format: "json", utf8: "1" })}`,
          method: "GET",
          auth: false,
          headers: { "api-user-agent": "MavoDesktopCompanion/0.1 (personal desktop assistant)" },
        },
        items: (b) =>
          list(obj(b.query).search).map((i) => {
            const title = textOf(i.title);
            const stamp = textOf(i.timestamp);
            return {
              title,
              url: title ? `https://${host}/wiki/${encodeURIComponent(title.replace(/ /g, "_"))}` : undefined,
              snippet: i.snippet,
              publishedAt: stamp ? `updated ${stamp.slice(0, 10)}` : null,
            };
          }),
      };
    }
  }
}

export async function webSearch(
  provider: SearchProvider | string,
  rawQuery: string,
  options: SearchOptions,
  context: SearchContext,
): Promise<SearchResponse> {
  const id: SearchProvider = provider === "tavily" || provider === "brave" || provider === "google" ? provider : "wikipedia";
  const now = (context.now ?? Date.now)();
  const q = sanitizeQuery(rawQuery);
  if (!q) throw new SearchError(id, "bad_request", "empty query");
  const n = Math.min(10, Math.max(1, Math.round(options.count ?? 5)));
  const recency = options.recency ?? "any";
  const lang = (options.language ?? "en").slice(0, 2).toLowerCase();
  const cx = (context.googleCx ?? "").trim();
  if (id === "google" && !cx) throw new SearchError("google", "not_configured", "Search engine ID (cx) missing");
  const { request, items } = plan(id, q, n, recency, lang, options.topic, cx);
  const headers: Record<string, string> = { accept: "application/json" };
  if (request.body !== undefined) headers["content-type"] = "application/json";
  Object.assign(headers, request.headers);

  let response;
  let text: string;
  try {
    response = await context.transport.request({
      ...request,
      headers,
      signal: options.signal,
      timeoutMs: options.timeoutMs ?? 12000,
    });
    text = await readAll(response.body);
  } catch (error) {
    throw reportProviderError(id, error);
  }
  if (response.status < 200 || response.status > 299) {
    const retry = Number(response.headers["retry-after"]);
    const message = statusMessage(text) || `HTTP ${response.status}`;
    const retryAfter = response.headers["retry-after"] !== undefined && Number.isFinite(retry) ? retry : undefined;
    throw new SearchError(id, statusCode(response.status), message, retryAfter);
  }
  let body: unknown;
  try {
    body = JSON.parse(text);
  } catch {
    throw new SearchError(id, "server", "unreadable response");
  }
  return { provider: id, query: q, results: normalizeResults(items(obj(body)), n, now), retrievedAt: now };
}
