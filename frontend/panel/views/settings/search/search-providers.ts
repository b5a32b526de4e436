// The one search the page's test button runs, through the same code as the
// companion's research (the host attaches the stored key itself).
import { domainOf, SEARCH_PROVIDERS, webSearch, type Transport } from "../../../../core";

export { domainOf, SEARCH_PROVIDERS } from "../../../../core";

export const searchProvider = (id: string) => SEARCH_PROVIDERS.find((p) => p.id === id);

export interface TestSearchContext {
  transport: Transport;
  googleCx: string;
  language: string;
}

/** The result addresses of one search, in order; fails with the service's `SearchError`. */
export async function testSearch(provider: string, query: string, count: number, ctx: TestSearchContext): Promise<string[]> {
  const response = await webSearch(
    provider,
    query,
    { count, language: ctx.language },
    { transport: ctx.transport, googleCx: ctx.googleCx },
  );
  return response.results.map((r) => r.url);
}

/** What the test search says of a service that answered: how many results, and where the first is from. */
export function workingText(urls: readonly string[]): string {
  if (urls.length === 0) return "Working — the service answered, but found nothing for the test search.";
  const count = urls.length === 1 ? "1 result" : `${urls.length} results`;
  return `Working — ${count} (e.g. ${domainOf(urls[0]!)}).`;
}
