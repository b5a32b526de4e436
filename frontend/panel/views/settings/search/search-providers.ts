// The search services the page offers, and the one search its test button runs
// through the host's transport (the host attaches the stored key itself).
import { readAll, redactSecrets, type Transport } from "../../../../core";

export interface SearchProviderInfo {
  id: string;
  label: string;
  secretId?: string;
  keyHelpUrl?: string;
  docsUrl: string;
  costNote: string;
}

export const SEARCH_PROVIDERS: readonly SearchProviderInfo[] = [
  {
    id: "tavily",
    label: "Tavily",
    secretId: "search-tavily",
    keyHelpUrl: "https://app.tavily.com/home",
    docsUrl: "https://docs.tavily.com/documentation/api-reference/endpoint/search",
    costNote:
      "Free plan: 1,000 credits/month, no card (1 credit per basic search). Paid: $30/month for 4,000, or $0.008 per credit.",
  },
  {
    id: "brave",
    label: "Brave Search",
    secretId: "search-brave",
    keyHelpUrl: "https://api-dashboard.search.brave.com/app/keys",
    docsUrl: "https://api-dashboard.search.brave.com/app/documentation/web-search/get-started",
    costNote: "$5 per 1,000 searches, with monthly free credits; Brave asks for a card to prevent abuse.",
  },
  {
    id: "google",
    label: "Google Programmable Search (existing customers)",
    secretId: "search-google",
    keyHelpUrl: "https://developers.google.com/custom-search/v1/introduction",
    docsUrl: "https://developers.google.com/custom-search/v1/reference/rest/v1/cse/list",
    costNote:
      "Closed to new customers; service ends 1 Jan 2027. 100 free queries/day, then $5 per 1,000 (max 10k/day). Needs a Search engine ID (cx).",
  },
  {
    id: "wikipedia",
    label: "Wikipedia (no key, encyclopedia only)",
    docsUrl: "https://www.mediawiki.org/wiki/API:Search",
    costNote: "Free, no key. Only Wikipedia articles: good for background, not for news or prices.",
  },
];

export const searchProvider = (id: string) => SEARCH_PROVIDERS.find((p) => p.id === id);

export interface TestSearchContext {
  transport: Transport;
  googleCx: string;
  language: string;
}

/** Thrown with the sentence the user reads. */
export class SearchTestError extends Error {
  override name = "SearchTestError";
}

function request(provider: string, query: string, count: number, ctx: TestSearchContext) {
  const lang = ctx.language.slice(0, 2).toLowerCase();
  switch (provider) {
    case "tavily":
      return {
        url: "https://api.tavily.com/search",
        method: "POST",
        body: JSON.stringify({ query, max_results: count, topic: "general", search_depth: "basic" }),
        items: (j: Json) => at(j, "results"),
      };
    case "brave": {
      const q = new URLSearchParams({ q: query, count: String(count), search_lang: lang, safesearch: "moderate" });
      return { url: `https://api.search.brave.com/res/v1/web/search?${q}`, method: "GET", items: (j: Json) => at(j, "web", "results") };
    }
    case "google": {
      const cx = ctx.googleCx.trim();
      if (cx === "") throw new SearchTestError(`${searchProvider("google")!.label} isn't set up yet. Add a key in Settings → Web search.`);
      const q = new URLSearchParams({ cx, q: query, num: String(count), lr: `lang_${lang}`, safe: "active" });
      return { url: `https://www.googleapis.com/customsearch/v1?${q}`, method: "GET", items: (j: Json) => at(j, "items"), link: true };
    }
    default: {
      const edition = /^[a-z]{2}$/.test(lang) ? lang : "en";
      const q = new URLSearchParams({ action: "query", list: "search", srsearch: query, srlimit: String(count), format: "json", utf8: "1" });
      return {
        url: `https://${edition}.wikipedia.org/w/api.php?${q}`,
        method: "GET",
        items: (j: Json) => at(j, "query", "search"),
        wiki: `https://${edition}.wikipedia.org/wiki/`,
        headers: { "api-user-agent": "MavoDesktopCompanion/0.1 (personal desktop assistant)" },
      };
    }
  }
}

type Json = unknown;

/** The value at `path` inside parsed JSON, or undefined. */
function at(value: Json, ...path: string[]): Json {
  let current = value;
  for (const key of path) {
    if (typeof current !== "object" || current === null) return undefined;
    current = (current as Record<string, Json>)[key];
  }
  return current;
}

const text = (value: Json) => (typeof value === "string" ? value : undefined);

function statusSentence(label: string, status: number, body: string, retryAfter?: string): string {
  let detail: string;
  try {
    const j: Json = JSON.parse(body);
    const found =
      text(at(j, "error")) ?? text(at(j, "error", "message")) ?? text(at(j, "detail")) ?? text(at(j, "detail", "error")) ?? text(at(j, "message"));
    detail = (found ?? "").slice(0, 200);
  } catch {
    detail = body.slice(0, 120);
  }
  if (status === 401 || status === 403) return `${label} rejected the API key. Check it in Settings → Web search.`;
  if (status === 429) {
    const after = Number(retryAfter);
    return `${label} is rate-limiting searches${retryAfter !== undefined && Number.isFinite(after) ? `; try again in ${after} s` : "; try again shortly"}.`;
  }
  if (status === 402 || status === 432 || status === 433) return `${label} says your plan's search quota is used up.`;
  return `${label} search failed (${redactSecrets(detail) || `HTTP ${status}`}).`;
}

function failureSentence(label: string, error: unknown): string {
  const message = error instanceof Error ? error.message : String(error);
  const name = error instanceof Error ? error.name : "";
  if (name === "AbortError" || /cancel/i.test(message)) return "Search cancelled.";
  if (name === "TimeoutError" || /timed ?out|timeout|time out/i.test(message)) return `${label} didn't answer in time.`;
  if (/no api key|saved key|no key|not set/i.test(message)) return `${label} isn't set up yet. Add a key in Settings → Web search.`;
  return `Couldn't reach ${label}. Are you online?`;
}

export function domainOf(address: string): string {
  try {
    return new URL(address).hostname.replace(/^www\./, "");
  } catch {
    return "";
  }
}

/** The result addresses of one search, in order; fails with a sentence for the user. */
export async function testSearch(provider: string, query: string, count: number, ctx: TestSearchContext): Promise<string[]> {
  const label = searchProvider(provider)?.label ?? provider;
  const r = request(provider, query, count, ctx);
  let status: number;
  let body: string;
  let retryAfter: string | undefined;
  try {
    const response = await ctx.transport.request({
      provider: provider === "wikipedia" ? "wikipedia" : `search-${provider}`,
      url: r.url,
      method: r.method,
      headers: { accept: "application/json", ...(r.body ? { "content-type": "application/json" } : {}), ...r.headers },
      body: r.body,
      auth: provider !== "wikipedia",
      timeoutMs: 12_000,
    });
    status = response.status;
    retryAfter = response.headers["retry-after"];
    body = await readAll(response.body);
  } catch (error) {
    throw new SearchTestError(failureSentence(label, error));
  }
  if (status < 200 || status > 299) throw new SearchTestError(statusSentence(label, status, body, retryAfter));
  let json: Json;
  try {
    json = JSON.parse(body);
  } catch {
    throw new SearchTestError(`${label} search failed (unreadable response).`);
  }
  const found = r.items(json);
  const items: Json[] = Array.isArray(found) ? found : [];
  const urls = items.map((item) => {
    if ("wiki" in r && r.wiki) {
      const title = text(at(item, "title")) ?? "";
      return title === "" ? "" : r.wiki + encodeURIComponent(title.replace(/ /g, "_"));
    }
    return (text(at(item, "link" in r && r.link ? "link" : "url")) ?? "").trim();
  });
  return [...new Set(urls.filter((u) => /^https?:\/\//i.test(u)))].slice(0, count);
}
