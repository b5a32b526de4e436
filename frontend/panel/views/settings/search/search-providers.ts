// The one search the page's test button runs, through the same code as the
// companion's research (the host attaches the stored key itself).
import { SEARCH_PROVIDERS, webSearch, type Transport } from "../../../../core";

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
