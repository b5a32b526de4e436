// The companion's worker for web turns: searches with the configured
// provider, reads the best result pages through the host, and turns markup
// into article text. Reading is bounded by count, early success and time.
import { Readability } from "@mozilla/readability";
import type { MavoRepository } from "../data";
import type { HostApi } from "../host/host-api";
import { logNote } from "../log";
import type { Settings } from "../settings/settings";
import { SearchError, webSearch, type Recency, type SearchResponse, type Topic } from "./search";
import { sourcesFromResults, type WebSource } from "./sources";
import { errorText } from "../log";

export const RESEARCH_ACTIVITY = {
  searching: "Searching the web…",
  reading: "Reading sources…",
  preparing: "Preparing answer…",
  opening: "Opening your browser…",
} as const;

export const READ_LIMITS = { top: 3, enoughPages: 2, enoughText: 400, budgetMs: 9000, keptText: 12000, minText: 80 };

export const READ_ERRORS = {
  needsJavaScript: "the page needs JavaScript; open it in your browser to read it",
  noText: "no readable text on the page",
  notRead: "not read (enough other sources)",
};

export interface PageText {
  title: string;
  url: string;
  text: string;
  needsJavaScript: boolean;
}

function cancellation(): Error {
  const error = new Error("Cancelled");
  error.name = "AbortError";
  return error;
}

const REMOVED = "script, style, noscript, iframe, object, embed, template, svg, canvas, form";
const SCRIPT_HINT = /enable javascript|javascript is required|javascript is disabled|requires javascript/i;
const EMPTY_APP_ROOT = /<div id=["']?(?:root|app|__next)["']?\s*><\/div>/i;

const bareHost = (url: URL) => url.hostname.replace(/^www\./i, "");

function normalizeText(text: string): string {
  return text
    .replace(/[ \t\u00a0]+/g, " ")
    .replace(/\s*\n\s*/g, "\n")
    .trim()
    .slice(0, READ_LIMITS.keptText);
}

export function pageToText(markup: string, address: string, contentType = "text/html"): PageText {
  if (contentType.startsWith("text/plain")) {
    return { title: address, url: address, text: markup.replace(/\s+\n/g, "\n").slice(0, READ_LIMITS.keptText), needsJavaScript: false };
  }
  const doc = new DOMParser().parseFromString(markup, "text/html");
  for (const el of Array.from(doc.querySelectorAll(REMOVED))) el.remove();

  let url = address;
  const canonical = doc.querySelector('link[rel="canonical"]')?.getAttribute("href");
  if (canonical) {
    try {
      const page = new URL(address);
      const target = new URL(canonical, address);
      if ((target.protocol === "http:" || target.protocol === "https:") && bareHost(target) === bareHost(page)) url = target.href;
    } catch {
      // An unreadable canonical link leaves the page's own address.
    }
  }
  let title = (doc.querySelector('meta[property="og:title"]')?.getAttribute("content") ?? doc.title ?? "").trim() || address;

  const base = doc.createElement("base");
  base.setAttribute("href", address);
  doc.head?.insertBefore(base, doc.head.firstChild);

  let text = "";
  try {
    const article = new Readability(doc, { charThreshold: 300 }).parse();
    if (article?.textContent) {
      text = article.textContent;
      const own = article.title?.trim();
      if (own) title = own;
    }
  } catch {
    // Readability gives up on some documents; the body text still serves.
  }
  if (!text) text = doc.body?.textContent ?? "";
  text = normalizeText(text);
  const needsJavaScript = text.length < 200 && (SCRIPT_HINT.test(markup) || EMPTY_APP_ROOT.test(markup));
  return { title: title.slice(0, 200), url, text, needsJavaScript };
}

export class ResearchService {
  constructor(
    readonly host: HostApi,
    readonly getSettings: () => Settings,
    readonly repo: MavoRepository | null,
  ) {}

  async search(query: string, options: { signal?: AbortSignal; recency?: string; topic?: Topic } = {}): Promise<SearchResponse> {
    const { search } = this.getSettings();
    if (search.provider === "off") throw new SearchError("wikipedia", "not_configured", "off");
    const recency = (options.recency && options.recency !== "any" ? options.recency : search.recency) as Recency;
    const response = await webSearch(
      search.provider,
      query,
      { count: search.resultCount, recency, language: search.language, topic: options.topic, signal: options.signal },
      { transport: this.host.transport, googleCx: search.googleCx },
    );
    if (search.historyDays > 0 && this.repo) {
      this.repo.addSearch(response.query, response.provider, response.results.length).catch(() => undefined);
    }
    logNote("search", `${response.provider}: ${response.results.length} results`);
    return response;
  }

  sourcesFor(response: SearchResponse): WebSource[] {
    return sourcesFromResults(response.results);
  }

  async readPage(source: WebSource, signal: AbortSignal): Promise<WebSource> {
    try {
      const page = await this.host.web.fetch(source.url, signal);
      const read = pageToText(page.body, page.url, page.contentType || "text/html");
      if (read.needsJavaScript) return { ...source, readError: READ_ERRORS.needsJavaScript };
      if (read.text.length < READ_LIMITS.minText) return { ...source, readError: READ_ERRORS.noText };
      return { ...source, url: read.url, title: source.title || read.title, text: read.text, retrievedAt: page.retrievedAt };
    } catch (error) {
      if (signal.aborted) throw error;
      return { ...source, readError: errorText(error) };
    }
  }

  async readTop(sources: readonly WebSource[], signal: AbortSignal): Promise<WebSource[]> {
    if (!this.getSettings().search.readPages || sources.length === 0) return [...sources];
    const copy = [...sources];
    const inner = new AbortController();
    const onAbort = () => inner.abort();
    if (signal.aborted) inner.abort();
    else signal.addEventListener("abort", onAbort, { once: true });
    let timer: ReturnType<typeof setTimeout> | undefined;
    try {
      await new Promise<void>((resolve) => {
        let good = 0;
        let pending = Math.min(READ_LIMITS.top, copy.length);
        timer = setTimeout(resolve, READ_LIMITS.budgetMs);
        inner.signal.addEventListener("abort", () => resolve(), { once: true });
        copy.slice(0, READ_LIMITS.top).forEach((source, i) => {
          this.readPage(source, inner.signal).then(
            (read) => {
              if (inner.signal.aborted) return;
              copy[i] = read;
              if ((read.text?.length ?? 0) >= READ_LIMITS.enoughText) good += 1;
              pending -= 1;
              if (good >= READ_LIMITS.enoughPages || pending === 0) resolve();
            },
            () => {
              pending -= 1;
              if (pending === 0) resolve();
            },
          );
        });
      });
    } finally {
      clearTimeout(timer);
      inner.abort();
      signal.removeEventListener("abort", onAbort);
    }
    if (signal.aborted) throw cancellation();
    return copy.map((s) => (s.text || s.readError !== undefined ? s : { ...s, readError: READ_ERRORS.notRead }));
  }
}
