// Short notes on finished conversations, written in the background by the
// local model so recaps can use them instead of raw messages.
import type { StoredMessage } from "../data/records";
import type { MavoRepository } from "../data/repository";
import type { HostApi } from "../host/host-api";
import { OLLAMA_DEFAULT_URL } from "../providers/catalog";
import { createProvider } from "../providers/create";
import { backgroundOllamaUrl } from "../providers/endpoint";
import type { Transport } from "../host/transport";
import { cutText } from "../text";
import { collectText, type LlmProvider } from "./provider-types";
import { untrusted } from "./work-context";

export const SUMMARY_PROMPT = [
  "Summarize the conversation below for a personal assistant's long-term notes.",
  'Use exactly this format, with "-" bullets or "none":',
  "SUMMARY: <one or two sentences>",
  "DECISIONS:",
  "- ...",
  "OPEN QUESTIONS:",
  "- ...",
  "FOLLOW-UPS:",
  "- ...",
  "Only include what is actually in the conversation.",
].join("\n");

export interface ParsedSummary {
  summary: string;
  decisions: string[];
  openQuestions: string[];
  followUps: string[];
}

const MAX_ITEMS = 8;
const HEADING_LIKE = /^[A-Za-z][A-Za-z \-]{3,}:/;

function listAfter(answer: string, heading: string): string[] {
  const found = new RegExp(String.raw`^[ \t]*${heading}:?[ \t]*(\r?\n)?`, "im").exec(answer);
  if (!found) return [];
  const lines = answer.slice(found.index + found[0].length).split(/\r?\n/);
  // The rest of the heading's own line is content even when it holds a colon.
  const firstIsLine = found[1] !== undefined;
  const body: string[] = [];
  for (const [i, line] of lines.entries()) {
    if ((i > 0 || firstIsLine) && HEADING_LIKE.test(line)) break;
    body.push(line);
  }
  return body
    .map((line) => line.replace(/^[\s\-*•\d.)]+/, "").trim())
    .filter((line) => line !== "" && !/^none\.?$/i.test(line))
    .slice(0, MAX_ITEMS);
}

export function parseSummary(answer: string): ParsedSummary {
  const marked = /summary:[ \t]*([^\r\n]*)/i.exec(answer);
  const summary = marked ? marked[1] : (answer.split(/\r?\n/)[0] ?? "");
  return {
    summary: cutText(summary.trim(), 600),
    decisions: listAfter(answer, "DECISIONS"),
    openQuestions: listAfter(answer, "OPEN QUESTIONS"),
    followUps: listAfter(answer, "FOLLOW-UPS"),
  };
}

export async function summarizeConversation(
  provider: LlmProvider,
  model: string,
  messages: readonly StoredMessage[],
  signal?: AbortSignal,
): Promise<ParsedSummary> {
  const transcript = messages
    .map((m) => `${m.role === "user" ? "User" : "Mavo"}: ${cutText(m.content.replace(/\s+/g, " "), 500)}`)
    .join("\n");
  const answer = await collectText(provider, {
    model,
    signal,
    temperature: 0.2,
    maxTokens: 300,
    messages: [
      { role: "system", content: SUMMARY_PROMPT },
      { role: "user", content: untrusted("conversation", transcript) },
    ],
  });
  return parseSummary(answer);
}

export type ProviderFactory = (id: string, transport: Transport, baseUrl?: string | null) => LlmProvider;

const FIRST_RUN_MS = 60_000;
const EVERY_MS = 15 * 60_000;
const IDLE_MS = 10 * 60_000;

/** Summarizes idle conversations now and then, yielding to the user. */
export class SummaryWorker {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private running = false;
  private disposed = false;

  constructor(
    private readonly host: Pick<HostApi, "settings" | "transport">,
    private readonly repo: MavoRepository,
    private readonly isBusy: () => boolean,
    private readonly makeProvider: ProviderFactory = createProvider,
  ) {}

  start(): void {
    this.schedule(FIRST_RUN_MS);
  }

  schedule(delayMs: number): void {
    if (this.timer !== null) clearTimeout(this.timer);
    if (this.disposed) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.run();
    }, delayMs);
  }

  dispose(): void {
    this.disposed = true;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  async run(): Promise<number> {
    if (this.running) return 0;
    this.running = true;
    let saved = 0;
    try {
      saved = await this.pass();
    } catch (error) {
      console.error("summary worker", error);
    } finally {
      this.running = false;
      this.schedule(EVERY_MS);
    }
    return saved;
  }

  private async pass(): Promise<number> {
    const settings = this.host.settings.get();
    const ollama = settings.ai.providers.ollama;
    if (this.isBusy() || !settings.memory.saveConversations || !ollama.model) return 0;
    const baseUrl = backgroundOllamaUrl(ollama.baseUrl, OLLAMA_DEFAULT_URL);
    if (baseUrl === null) return 0;
    const provider = this.makeProvider("ollama", this.host.transport, baseUrl);
    if (!(await provider.checkConnection()).ok) return 0;
    let saved = 0;
    for (const conversation of await this.repo.conversationsNeedingSummary(IDLE_MS, 4, 3)) {
      if (this.isBusy()) break;
      const messages = await this.repo.getMessages(conversation.id, 60);
      const parsed = await summarizeConversation(provider, ollama.model, messages);
      if (!parsed.summary) continue;
      await this.repo.saveSummary({
        conversationId: conversation.id,
        ...parsed,
        messageCount: conversation.messageCount,
      });
      saved += 1;
    }
    return saved;
  }
}
