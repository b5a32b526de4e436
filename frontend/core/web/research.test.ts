import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MavoRepository } from "../data";
import type { FetchedPage } from "../host/host-api";
import { scripted } from "../providers/testing";
import { createFakeHost } from "../testing";
import { pageToText, READ_ERRORS, ResearchService } from "./research";
import type { WebSource } from "./sources";

const source = (n: number): WebSource => ({
  n, title: `T${n}`, url: `https://s${n}.example/`, domain: `s${n}.example`, snippet: "", publishedAt: null, retrievedAt: 1, text: null,
});

/** A page of `size` characters of text, answered after `ms`. */
interface Scripted {
  ms: number;
  size?: number;
  error?: string;
}

function service(pages: Scripted[], configure?: Parameters<typeof createFakeHost>[0]) {
  const host = createFakeHost(configure);
  const fetched: string[] = [];
  const cancelled: string[] = [];
  host.web.fetch = (url: string, signal?: AbortSignal) =>
    new Promise<FetchedPage>((resolve, reject) => {
      fetched.push(url);
      const page = pages[Number(url.match(/s(\d+)/)?.[1]) - 1] ?? { ms: 0 };
      let settled = false;
      const timer = setTimeout(() => {
        settled = true;
        if (page.error) return reject(new Error(page.error));
        resolve({ url, status: 200, contentType: "text/plain", body: "w ".repeat((page.size ?? 0) / 2), truncated: false, retrievedAt: 77 });
      }, page.ms);
      signal?.addEventListener("abort", () => {
        if (settled) return;
        clearTimeout(timer);
        cancelled.push(url);
        reject(new Error("Cancelled"));
      });
    });
  return { research: new ResearchService(host, () => host.settings.get(), null), fetched, cancelled, host };
}

describe("readTop", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  async function run(pages: Scripted[], count: number, configure?: Parameters<typeof createFakeHost>[0]) {
    const s = service(pages, configure);
    const done = s.research.readTop(Array.from({ length: count }, (_, i) => source(i + 1)), new AbortController().signal);
    await vi.advanceTimersByTimeAsync(10_000);
    return { ...s, result: await done };
  }

  it("stops at the second good page and keeps a short but readable one", async () => {
    const { result, cancelled } = await run([{ ms: 100, size: 900 }, { ms: 200, size: 120 }, { ms: 300, size: 2000 }], 3);
    expect(result.map((s) => [s.text?.length ?? 0, s.readError])).toEqual([[900, undefined], [120, undefined], [2000, undefined]]);
    expect(result[0]?.retrievedAt).toBe(77);
    expect(cancelled).toEqual([]);
  });

  it("cancels the rest once two pages are good, and never fetches beyond the top three", async () => {
    const { result, fetched, cancelled } = await run([{ ms: 10, size: 500 }, { ms: 20, size: 500 }, { ms: 5000, size: 500 }], 5);
    expect(fetched).toHaveLength(3);
    expect(cancelled).toEqual(["https://s3.example/"]);
    expect(result.map((s) => s.readError)).toEqual([undefined, undefined, READ_ERRORS.notRead, READ_ERRORS.notRead, READ_ERRORS.notRead]);
  });

  it("gives up after 9 s and answers from snippets", async () => {
    const s = service([{ ms: 20_000 }, { ms: 20_000 }, { ms: 20_000 }]);
    let settled = false;
    const done = s.research.readTop([source(1), source(2), source(3)], new AbortController().signal).finally(() => (settled = true));
    await vi.advanceTimersByTimeAsync(8_999);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect((await done).map((x) => x.readError)).toEqual([READ_ERRORS.notRead, READ_ERRORS.notRead, READ_ERRORS.notRead]);
    expect(s.cancelled).toHaveLength(3);
  });

  it("keeps fetch failures and short pages as read errors", async () => {
    const { result } = await run([{ ms: 1, error: "That page doesn't exist (404)." }, { ms: 1, size: 40 }], 2);
    expect(result.map((s) => s.readError)).toEqual(["That page doesn't exist (404).", READ_ERRORS.noText]);
  });

  it("reads nothing when page reading is off", async () => {
    const { result, fetched } = await run([], 2, { settings: (s) => void (s.search.readPages = false) });
    expect(fetched).toEqual([]);
    expect(result).toEqual([source(1), source(2)]);
  });

  it("a cancel by the caller ends with a cancellation and stops the fetches", async () => {
    const s = service([{ ms: 5000 }, { ms: 5000 }]);
    const caller = new AbortController();
    const done = s.research.readTop([source(1), source(2)], caller.signal);
    const outcome = expect(done).rejects.toMatchObject({ name: "AbortError", message: "Cancelled" });
    await vi.advanceTimersByTimeAsync(10);
    caller.abort();
    await outcome;
    expect(s.cancelled).toHaveLength(2);
  });
});

describe("search", () => {
  it("searches with the settings, records the history and honours its options", async () => {
    const host = createFakeHost({ settings: (s) => Object.assign(s.search, { provider: "brave", recency: "year", resultCount: 4 }) });
    const answer = { pieces: [JSON.stringify({ web: { results: [{ url: "https://a.example/", title: "A" }] } })] };
    const transport = scripted(answer, answer, answer);
    host.transport = transport;
    const added: unknown[][] = [];
    const repo = { addSearch: async (...args: unknown[]) => void added.push(args) } as unknown as MavoRepository;
    const research = new ResearchService(host, () => host.settings.get(), repo);
    const response = await research.search("cats me@mail.example.com", {});
    expect(transport.requests[0]?.url).toContain("q=cats&count=4&search_lang=en&safesearch=moderate&freshness=py");
    await research.search("dogs", { recency: "day" });
    expect(transport.requests[1]?.url).toContain("freshness=pd");
    expect(added[0]).toEqual(["cats", "brave", 1]);
    expect(research.sourcesFor(response)[0]).toMatchObject({ n: 1, title: "A", text: null });

    host.settings.get().search.historyDays = 0;
    await research.search("birds", {});
    expect(added).toHaveLength(2);
    host.settings.get().search.provider = "off";
    await expect(research.search("x y", {})).rejects.toMatchObject({ name: "SearchError", code: "not_configured" });
  });
});

describe("pageToText", () => {
  const article = `<p>${"Readable sentence with words. ".repeat(30)}</p>`;

  it("extracts the article, with its own title, from a page full of clutter", () => {
    const page = pageToText(
      `<html><head><title>Doc title</title><meta property="og:title" content="OG title"><link rel="canonical" href="https://www.news.example/story"></head>
       <body><nav>Menu</nav><script>alert(1)</script><form>Subscribe</form><article><h1>Story</h1>${article}</article></body></html>`,
      "https://news.example/story?utm=1",
    );
    expect(page.url).toBe("https://www.news.example/story");
    expect(page.text).toContain("Readable sentence with words.");
    expect(page.text).not.toMatch(/alert|Subscribe/);
    expect(page.title).toBe("OG title");
    expect(page.needsJavaScript).toBe(false);
  });

  it.each([
    ['<link rel="canonical" href="https://elsewhere.example/x">', "https://news.example/a"],
    ['<link rel="canonical" href="/b">', "https://news.example/b"],
    ['<link rel="canonical" href="javascript:alert(1)">', "https://news.example/a"],
  ])("canonical %s", (link, url) => {
    expect(pageToText(`<html><head>${link}</head><body>${article}</body></html>`, "https://news.example/a").url).toBe(url);
  });

  it("spots pages that only work with scripts", () => {
    const spa = pageToText('<html><head><title>App</title></head><body><div id="root"></div></body></html>', "https://app.example/");
    expect(spa.needsJavaScript).toBe(true);
    const hint = pageToText("<body><noscript>x</noscript><p>Please enable JavaScript to continue.</p></body>", "https://app.example/");
    expect(hint.needsJavaScript).toBe(true);
  });

  it("keeps plain text as it is, titled by its address", () => {
    const page = pageToText("line one   \n\n  line two \t\nend", "https://t.example/a.txt", "text/plain; charset=utf-8");
    expect(page).toEqual({ title: "https://t.example/a.txt", url: "https://t.example/a.txt", text: "line one\n  line two\nend", needsJavaScript: false });
  });

  it("normalizes white space and falls back to the body without an article", () => {
    const page = pageToText("<html><body><p>a&nbsp;&nbsp; b</p>\n\n<p>c</p></body></html>", "https://t.example/");
    expect(page.text).toBe("a b\nc");
    expect(page.title).toBe("https://t.example/");
  });
});
