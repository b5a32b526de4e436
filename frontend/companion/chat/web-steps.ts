// The web steps of a chat turn: deciding whether a message asks for the web,
// opening links and results in the browser, and searching or reading pages
// whose sources the model then answers from.
import {
  classifyWithModel,
  detectWebIntent,
  domainOf,
  dropInventedCitations,
  errorText,
  googleSearchUrl,
  implicitSearch,
  isWeakChatModel,
  logDiagnostic,
  looksLikeFactualQuestion,
  messageSources,
  RESEARCH_ACTIVITY,
  researchContext,
  SearchError,
  validateWebIntent,
  type ChatMessage,
  type ChatState,
  type DataKey,
  type HostApi,
  type LlmProvider,
  type ResearchService,
  type Settings,
  type WebIntent,
  type WebSource,
} from "../../core";
import { NOT_SAVED_NOTICE, type TurnHandle, type WebResearch, type WebStep } from "./turn-runner";
import { pagePath } from "../../core/pages";

export const CLASSIFY_TIMEOUT_MS = 4000;
const MAX_OPENED = 5;

export interface ResearchResult {
  query: string;
  sources: WebSource[];
}

export interface WebStepDeps {
  host: HostApi;
  research: ResearchService;
  settings(): Settings;
  now(): number;
  provider(): LlmProvider;
  selectedModel(): string;
  state(): ChatState;
  set(patch: Partial<ChatState>, force?: boolean): void;
  append(message: ChatMessage): ChatMessage[];
  recordExchange(userText: string, reply: string): Promise<void>;
  /** True when conversations are meant to be saved but there is no database. */
  unsaved(): boolean;
  conversationId(): number | null;
  emitData(key: DataKey): void;
  canSpeak(): boolean;
  say(text: string): void;
}

type Extras = Partial<ChatMessage>;

function longDate(ms: number): string {
  return new Date(ms).toLocaleDateString("en-US", { weekday: "long", year: "numeric", month: "long", day: "numeric" });
}

function pageSources(urls: readonly string[], now: number): WebSource[] {
  return urls.map((url, i) => {
    const domain = domainOf(url);
    return { n: i + 1, title: domain, url, domain, snippet: "", publishedAt: null, retrievedAt: now, text: null };
  });
}

export class WebSteps implements WebStep {
  /** The last research turn's result; kept across "new" and "load". */
  lastResearch: ResearchResult | null = null;

  constructor(private readonly deps: WebStepDeps) {}

  async run(text: string, ambient: boolean, turn: TurnHandle): Promise<"done" | WebResearch | null> {
    const intent = await this.planWeb(text, ambient, turn.signal);
    if (!intent || !turn.current()) return null;
    const outcome = await this.runWeb(intent, text, turn);
    if (outcome === "done") return "done";
    return this.toResearch(outcome);
  }

  async planWeb(text: string, ambient: boolean, turnSignal?: AbortSignal): Promise<WebIntent | null> {
    let intent = validateWebIntent(detectWebIntent(text));
    const { search, ai } = this.deps.settings();
    if (intent.action === "answer_from_existing_knowledge" && search.autoResearch && search.provider !== "off" && !ambient) {
      intent = validateWebIntent(implicitSearch(text, this.deps.settings().personality.name));
      const model = this.deps.selectedModel();
      if (intent.action === "answer_from_existing_knowledge" && looksLikeFactualQuestion(text) && model && !isWeakChatModel(model)) {
        const abort = new AbortController();
        const timer = setTimeout(() => abort.abort(), CLASSIFY_TIMEOUT_MS);
        const onTurnAbort = () => abort.abort();
        turnSignal?.addEventListener("abort", onTurnAbort, { once: true });
        try {
          const classified = classifyWithModel(this.deps.provider(), model, text, abort.signal, {
            keepAlive: ai.keepAlive,
            contextSize: ai.contextSize,
          });
          // A provider that ignores the signal still loses the race.
          const timedOut = new Promise<WebIntent>((resolve) =>
            abort.signal.addEventListener("abort", () => resolve({ action: "answer_from_existing_knowledge" }), { once: true }),
          );
          intent = validateWebIntent(await Promise.race([classified, timedOut]));
        } catch {
          intent = { action: "answer_from_existing_knowledge" };
        } finally {
          clearTimeout(timer);
          turnSignal?.removeEventListener("abort", onTurnAbort);
        }
      }
    }
    return intent.action === "answer_from_existing_knowledge" ? null : intent;
  }

  async openInBrowser(url: string): Promise<string | null> {
    try {
      await this.deps.host.web.open(url);
      return null;
    } catch (error) {
      return errorText(error);
    }
  }

  async finishWebTurn(text: string, reply: string, extras: Extras, mood = "happy"): Promise<"done"> {
    const d = this.deps;
    // Recorded first, so that a new conversation's id is in the state below.
    let notice = d.unsaved() ? NOT_SAVED_NOTICE : "";
    try {
      await d.recordExchange(text, reply);
    } catch (error) {
      logDiagnostic("chat:app", `web turn not saved: ${errorText(error)}`);
      notice = `This turn wasn't saved: ${errorText(error)}`;
    }
    d.set(
      {
        notice,
        busy: false,
        activity: null,
        streaming: "",
        messages: d.append({ ...extras, role: "assistant", content: reply }),
        conversationId: d.conversationId(),
        mood,
        caption: reply,
      },
      true,
    );
    d.emitData("conversations");
    if (d.canSpeak()) d.say(reply);
    return "done";
  }

  private activity(key: keyof typeof RESEARCH_ACTIVITY): void {
    const text = RESEARCH_ACTIVITY[key];
    this.deps.set({ activity: text, caption: text, mood: "thinking" }, true);
  }

  async runWeb(intent: WebIntent, text: string, turn: TurnHandle): Promise<"done" | ResearchResult> {
    try {
      return await this.step(intent, text, turn);
    } catch (error) {
      if (turn.signal.aborted || !turn.current()) return "done";
      const searchError = error instanceof SearchError ? error : null;
      logDiagnostic("search", `failed: ${searchError?.code ?? "error"}`);
      const message = searchError ? searchError.userMessage : errorText(error);
      const offer = "query" in intent ? intent.query : "site" in intent ? intent.site : undefined;
      if (!offer) return this.finishWebTurn(text, message, {}, "confused");
      return this.finishWebTurn(text, `${message} I can open Google results for “${offer}” instead.`, { searchQuery: offer }, "confused");
    }
  }

  private async step(intent: WebIntent, text: string, turn: TurnHandle): Promise<"done" | ResearchResult> {
    const { research } = this.deps;
    const searchOff = this.deps.settings().search.provider === "off";
    const signal = turn.signal;
    switch (intent.action) {
      case "open_search_results_in_browser": {
        this.activity("opening");
        const error = await this.openInBrowser(googleSearchUrl(intent.query));
        const reply = error ? `I couldn't open your browser: ${error}` : `Opening Google results for “${intent.query}” in your browser.`;
        return this.finishWebTurn(text, reply, { searchQuery: intent.query });
      }
      case "open_specific_url": {
        let target = intent.url;
        let label = target ? domainOf(target) : "";
        if (!target) {
          const site = intent.site ?? "";
          if (searchOff) {
            this.activity("opening");
            const error = await this.openInBrowser(googleSearchUrl(site));
            return this.finishWebTurn(
              text,
              error
                ? `I couldn't open your browser: ${error}`
                : `Web search isn't set up, so I opened Google results for “${site}” — pick the official site there.`,
              {},
            );
          }
          this.activity("searching");
          const found = await research.search(site, { signal });
          if (!turn.current()) return "done";
          const first = found.results[0];
          if (!first) return this.finishWebTurn(text, `I couldn't find “${site}”. Want me to open Google results instead?`, { searchQuery: site });
          target = first.url;
          label = `${first.title} (${first.domain})`;
        }
        this.activity("opening");
        const error = await this.openInBrowser(target);
        return this.finishWebTurn(text, error ? `I couldn't open that: ${error}` : `Opening ${label} in your browser.`, {});
      }
      case "open_previous_results": {
        const sources = this.lastResearch?.sources ?? [];
        if (sources.length === 0) return this.finishWebTurn(text, "I don't have any search results yet. Ask me to search for something first.", {});
        const chosen = intent.which === "all" ? sources.slice(0, MAX_OPENED) : sources.filter((s) => s.n === intent.which);
        if (chosen.length === 0) return this.finishWebTurn(text, `There's no result number ${intent.which}; I found ${sources.length}.`, {});
        this.activity("opening");
        for (const source of chosen) await this.openInBrowser(source.url);
        const [only] = chosen;
        const reply =
          chosen.length === 1 && only ? `Opening ${only.title} (${only.domain}).` : `Opening ${chosen.length} sources in your browser.`;
        return this.finishWebTurn(text, reply, {});
      }
      case "summarize_sources":
        if (this.lastResearch) return this.lastResearch;
        return this.finishWebTurn(text, "There's nothing to summarize yet — ask me to search for something first.", {});
      case "read_webpage":
      case "compare_sources": {
        const urls = intent.action === "read_webpage" ? [intent.url] : intent.urls;
        const pages = pageSources(urls, this.deps.now());
        this.activity("reading");
        const read = await Promise.all(pages.map((page) => research.readPage(page, signal)));
        if (!turn.current()) return "done";
        if (!read.some((s) => s.text)) {
          const which = read.length === 1 ? "that page" : "those pages";
          const problem = read[0]?.readError ?? "unknown problem";
          return this.finishWebTurn(text, `I couldn't read ${which}: ${problem}. You can open it in your browser instead.`, {
            sources: messageSources(read, ""),
          });
        }
        return { query: urls.join(" "), sources: read };
      }
      case "web_search": {
        if (searchOff) {
          return this.finishWebTurn(
            text,
            `Web search is turned off (${pagePath("search")}). I can open Google results for “${intent.query}” in your browser instead.`,
            { searchQuery: intent.query },
          );
        }
        this.activity("searching");
        const response = await research.search(intent.query, { signal, recency: intent.recency, topic: intent.topic });
        if (!turn.current()) return "done";
        if (response.results.length === 0) {
          return this.finishWebTurn(text, `I searched for “${response.query}” but found nothing useful. Want me to open Google results instead?`, {
            searchQuery: response.query,
          });
        }
        if (this.deps.settings().search.showResults === "browser") void this.openInBrowser(googleSearchUrl(response.query));
        this.activity("reading");
        const sources = await research.readTop(research.sourcesFor(response), signal);
        return { query: response.query, sources };
      }
      default:
        return "done";
    }
  }

  /** Research for the engine: numbered notes in, invented citations out, sources on the reply. */
  private toResearch(result: ResearchResult): WebResearch {
    const { sources, query } = result;
    return {
      situational: researchContext(sources, { today: longDate(this.deps.now()), query }),
      activity: RESEARCH_ACTIVITY.preparing,
      finish: (visible) => {
        this.lastResearch = result;
        const cleaned = dropInventedCitations(visible, sources.length);
        return { visible: cleaned, message: { sources: messageSources(sources, cleaned), searchQuery: query } };
      },
    };
  }
}
