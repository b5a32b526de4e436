// One conversation with the model: its history, the stored conversation and
// the single reply that may be running.
import { retrieveMemories, selectRelevantMemories } from "../data/memory-rules";
import type { StoredMessage } from "../data/records";
import type { MavoRepository } from "../data/repository";
import { asCutOff, ProviderError } from "../providers/errors";
import type { Settings } from "../settings/settings";
import { extractActions, type ActionRequest } from "./action-tags";
import {
  chooseExpression,
  extractExpressionTag,
  MODEL_EXPRESSIONS,
  stripStrayExpressionTags,
  type Expression,
} from "./expressions";
import { dialogueStops, historyBudget, previousConversationNote, trimHistory, type HistoryEntry } from "./history";
import { claimsUnbackedAction } from "./intents";
import type { ChatImage, LlmProvider, ProviderMessage, TokenUsage } from "./provider-types";
import { routeTurn, type DirectKind, type PendingReminder } from "./routing";
import { buildSystemPrompt } from "./system-prompt";
import { toolsForGrants } from "./tools";
import { asksAboutActivity, describeWorkContext, untrusted, type WorkContext } from "./work-context";
import { errorText } from "../log";
import { pagePath } from "../pages";

export interface ChatEngineDeps {
  getProvider(): LlmProvider;
  getSettings(): Settings;
  repo: MavoRepository | null;
  getWorkContext?: () => WorkContext | null;
  now?: () => number;
}

export interface ChatTurn {
  text: string;
  images?: ChatImage[];
  situational?: string[];
  mode?: string;
  /** The same text again after a failed turn: its user message, stored then, is not stored twice. */
  resend?: boolean;
}

export interface ChatTiming {
  firstTokenMs: number | null;
  totalMs: number;
}

export interface ChatTurnResult {
  visible: string;
  raw: string;
  actions: ActionRequest[];
  usage?: TokenUsage;
  cancelled: boolean;
  stopReason?: string;
  unbackedClaim: boolean;
  expression: Expression;
  direct: DirectKind | null;
  untrustedContext: boolean;
  timing: ChatTiming;
}

export type OnText = (visibleSoFar: string, piece: string) => void;

export const STILL_REPLYING = "Mavo is still replying. Stop the current reply first.";
const APP_PROVIDER = "mavo-app";
const PREVIOUS_NOTE_HINT =
  "Use the previous conversation only if it is relevant; do not claim to remember more than it says.";

/** The text to show while a reply streams: no half-written action block or mood tag. */
export function visibleWhileStreaming(raw: string): string {
  const visible = extractActions(raw).visible;
  if (/^\[[A-Za-z_]{0,14}$/.test(visible)) return "";
  return stripStrayExpressionTags(extractExpressionTag(visible).text);
}

/**
 * A named point of the running turn as a browser performance mark, read by the
 * turn benchmark; each name is replaced on every turn, so nothing piles up.
 */
function phase(name: string): void {
  if (typeof performance === "undefined" || typeof performance.mark !== "function") return;
  performance.clearMarks(`mavo:turn:${name}`);
  performance.mark(`mavo:turn:${name}`);
}

/**
 * The provider failed after part of the reply had streamed. That part is kept
 * in the history and the database, marked cut off (" …"); `failure` is what
 * the provider raised.
 */
export class CutOffReplyError extends Error {
  constructor(
    readonly partial: string,
    readonly failure: unknown,
  ) {
    super(errorText(failure));
    this.name = "CutOffReplyError";
  }
}

/**
 * A turn without a complete reply: its user message as stored (id null when it
 * was not stored) and, when the reply broke off, the partial reply kept after it
 * in storage and the history entries the turn left.
 */
interface Unanswered {
  conversationId: number | null;
  content: string;
  userId: number | null;
  partialId: number | null;
  entries: HistoryEntry[];
}

function isCancellation(error: unknown): boolean {
  return error instanceof ProviderError && error.code === "cancelled";
}

export class ChatEngine {
  private history: HistoryEntry[] = [];
  private controller: AbortController | null = null;
  private pendingReminder: PendingReminder | null = null;
  private conversationId: number | null = null;
  // Raised by new and load: a turn begun before no longer owns the history.
  private epoch = 0;
  // The last turn no reply completed yet (a failed one's): a resend of it
  // answers that stored message again instead of storing a second copy.
  private unanswered: Unanswered | null = null;
  lastTiming: ChatTiming | null = null;

  constructor(private readonly deps: ChatEngineDeps) {}

  get busy(): boolean {
    return this.controller !== null;
  }

  get currentConversationId(): number | null {
    return this.conversationId;
  }

  private now(): number {
    return (this.deps.now ?? Date.now)();
  }

  cancel(): void {
    this.controller?.abort();
  }

  newConversation(): void {
    this.cancel();
    this.epoch += 1;
    this.history = [];
    this.conversationId = null;
    this.pendingReminder = null;
    this.unanswered = null;
  }

  async loadConversation(id: number): Promise<HistoryEntry[]> {
    const repo = this.deps.repo;
    if (!repo) return [];
    this.cancel();
    this.epoch += 1;
    const epoch = this.epoch;
    const messages = (await repo.getMessages(id, 200)).filter((m) => m.role !== "system");
    if (epoch === this.epoch) {
      this.history = messages.map((m) => ({ role: m.role === "user" ? "user" : "assistant", content: m.content }));
      this.conversationId = id;
      this.unanswered = this.unansweredTail(id, messages);
    }
    return this.getHistory();
  }

  /**
   * The stored question a loaded conversation ends on without a whole reply:
   * none yet, or one cut off (" …"). A resend answers it in place.
   */
  private unansweredTail(conversationId: number, messages: readonly StoredMessage[]): Unanswered | null {
    const last = messages.at(-1);
    const before = messages.at(-2);
    const entries = this.history;
    if (last?.role === "user") {
      return { conversationId, content: last.content, userId: last.id, partialId: null, entries: entries.slice(-1) };
    }
    const cutOff = last?.role === "assistant" && last.provider !== APP_PROVIDER && last.content.endsWith(" …");
    if (cutOff && before?.role === "user") {
      return { conversationId, content: before.content, userId: before.id, partialId: last.id, entries: entries.slice(-2) };
    }
    return null;
  }

  /** A reminder's text was asked for: the next message answers that question. */
  get awaitsReminderText(): boolean {
    return this.pendingReminder?.missing === "text";
  }

  getHistory(): HistoryEntry[] {
    return [...this.history];
  }

  private saving(): boolean {
    return this.deps.getSettings().memory.saveConversations && this.deps.repo !== null;
  }

  async recordExchange(userText: string, assistantText: string): Promise<void> {
    this.history.push({ role: "user", content: userText }, { role: "assistant", content: assistantText });
    const repo = this.deps.repo;
    if (!repo || !this.saving()) return;
    const id = this.conversationId ?? (this.conversationId = await repo.createConversation());
    await repo.addMessage(id, "user", userText);
    await repo.addMessage(id, "assistant", assistantText, { provider: APP_PROVIDER });
  }

  async recordAssistant(text: string): Promise<void> {
    this.history.push({ role: "assistant", content: text });
    const repo = this.deps.repo;
    if (repo && this.saving() && this.conversationId !== null) {
      await repo.addMessage(this.conversationId, "assistant", text, { provider: APP_PROVIDER });
    }
  }

  dialogueStops(assistantName: string, userName: string): string[] {
    return dialogueStops(assistantName, userName);
  }

  trimHistory(messages: readonly HistoryEntry[], budget: number): HistoryEntry[] {
    return trimHistory(messages, budget);
  }

  async send(turn: ChatTurn, options: { onText?: OnText } = {}): Promise<ChatTurnResult> {
    // Busy from the first step, so a second send can't slip in while this
    // one awaits storage or search, and cancel reaches it there too.
    if (this.controller) throw new Error(STILL_REPLYING);
    const controller = new AbortController();
    this.controller = controller;
    try {
      return await this.runTurn(turn, controller.signal, options.onText);
    } finally {
      if (this.controller === controller) this.controller = null;
    }
  }

  private async runTurn(turn: ChatTurn, signal: AbortSignal, onText?: OnText): Promise<ChatTurnResult> {
    phase("start");
    const start = this.now();
    const epoch = this.epoch;
    const owns = () => epoch === this.epoch;
    const settings = this.deps.getSettings();
    const repo = this.deps.repo;
    const save = settings.memory.saveConversations && repo !== null;
    const hasImages = (turn.images?.length ?? 0) > 0;
    const timing = (): ChatTiming => ({ firstTokenMs: null, totalMs: this.now() - start });
    const content = hasImages ? `${turn.text}\n[screenshot attached]` : turn.text;
    let conversationId = this.conversationId;
    // A resend answers the failed turn's stored message again. A reply that
    // broke off after it stays, in the history and in storage, until what is
    // asked now replaces it: the reply, a direct answer, or a newer cut-off one.
    const again = turn.resend ? this.takeUnanswered(conversationId, content) : null;
    const kept = again && this.historyEndsWith(again.entries) ? again.entries : [];
    let replaced = !again || (kept.length === 0 && again.partialId === null);
    const replace = async () => {
      if (replaced || !again) return;
      replaced = true;
      if (owns() && this.historyEndsWith(kept)) this.history.splice(-kept.length);
      if (again.partialId !== null && save && repo) await repo.deleteMessage(again.partialId);
    };
    const stopped = (): ChatTurnResult => {
      // Stopped before anything replaced it, a kept reply stays after its question.
      if (owns() && replaced) this.history.push({ role: "user", content: this.userEntry(turn.text, hasImages) });
      return {
        visible: "",
        raw: "",
        actions: [],
        cancelled: true,
        unbackedClaim: false,
        expression: "idle",
        direct: null,
        untrustedContext: hasImages,
        timing: timing(),
      };
    };

    let userMessageId = again?.userId ?? null;
    if (save && repo) {
      if (conversationId === null) {
        conversationId = await repo.createConversation();
        if (owns()) this.conversationId = conversationId;
      }
      userMessageId ??= await repo.addMessage(conversationId, "user", content);
    }
    if (owns()) {
      this.unanswered = again && !replaced ? again : { conversationId, content, userId: userMessageId, partialId: null, entries: [] };
    }
    phase("stored");
    if (signal.aborted) return stopped();

    let recapNote: string | null = null;
    // A waiting reminder lives for exactly the one turn that follows it.
    const pending = this.pendingReminder;
    if (owns()) this.pendingReminder = null;
    if (!hasImages) {
      const { route, pendingReminder } = await routeTurn({
        text: turn.text,
        settings,
        repo,
        conversationId,
        now: this.now(),
        pendingReminder: pending,
        userMessageId,
      });
      if (owns()) this.pendingReminder = pendingReminder;
      phase("routed");
      // A memory answer reports a save or delete that has already happened;
      // a cancel arriving after it must not hide that from the user.
      const changedMemories = route.type === "answer" && route.kind === "memory";
      if (signal.aborted && !changedMemories) return stopped();
      if (route.type === "answer") {
        await replace();
        if (owns()) {
          this.history.push({ role: "user", content: turn.text }, { role: "assistant", content: route.text });
        }
        if (save && repo && conversationId !== null) {
          await repo.addMessage(conversationId, "assistant", route.text, { provider: APP_PROVIDER });
        }
        this.answered(conversationId);
        onText?.(route.text, route.text);
        return {
          visible: route.text,
          raw: route.text,
          actions: [],
          cancelled: false,
          unbackedClaim: false,
          expression: route.expression ?? "happy",
          direct: route.kind,
          untrustedContext: false,
          timing: timing(),
        };
      }
      if (route.type === "actions") {
        await replace();
        if (owns()) this.history.push({ role: "user", content: turn.text });
        this.answered(conversationId);
        return {
          visible: "",
          raw: "",
          actions: route.actions,
          cancelled: false,
          unbackedClaim: false,
          expression: "happy",
          direct: "action",
          untrustedContext: false,
          timing: timing(),
        };
      }
      recapNote = route.recapNote;
    }

    const provider = this.deps.getProvider();
    const model = settings.ai.providers[settings.ai.provider as keyof Settings["ai"]["providers"]]?.model ?? "";
    if (!model) {
      throw new ProviderError("model_not_found", provider.id, `No model selected. Choose one in ${pagePath("ai")}.`, undefined, undefined, "");
    }

    const notes = [...(turn.situational ?? [])];
    let untrustedContext = hasImages;
    if (recapNote !== null) {
      notes.push(recapNote);
      untrustedContext = true;
    }

    const awarenessOn = settings.awareness.enabled && !settings.awareness.paused;
    const workContext = this.deps.getWorkContext?.() ?? null;
    if (awarenessOn || asksAboutActivity(turn.text)) {
      const lines = describeWorkContext(workContext, { enabled: awarenessOn, now: this.now() });
      notes.push(...lines);
      // Window titles and screen descriptions are written by other programs.
      if (workContext?.screen || lines.some((line) => line.startsWith("<untrusted"))) untrustedContext = true;
    }

    if (repo && save && this.history.length === kept.length) {
      const note = await previousConversationNote(repo, conversationId, this.now());
      if (note !== null) {
        notes.push(untrusted("previous-conversation", note), PREVIOUS_NOTE_HINT);
        // Its text came back from storage, replies of the model included.
        untrustedContext = true;
      }
    }

    phase("noted");
    let memories: { category: string; content: string }[] = [];
    if (settings.memory.enabled && repo) {
      const max = settings.memory.maxMemoriesInPrompt;
      memories = repo.fts
        ? await retrieveMemories(repo, turn.text, { max, now: this.now() })
        : selectRelevantMemories(await repo.listMemories(), turn.text, max);
    }
    phase("recalled");
    if (signal.aborted) return stopped();

    const focus = settings.proactive.mode === "focus" || workContext?.focusMode === true;
    const prompt = buildSystemPrompt({
      settings,
      now: new Date(this.now()),
      mode: turn.mode ?? (focus ? "focus" : "companion"),
      replyLanguage: settings.voice.outputLanguage,
      memories,
      situational: notes,
      expressions: MODEL_EXPRESSIONS,
      tools: toolsForGrants(settings.tools.granted),
    });
    const budget = historyBudget(settings.ai.contextSize, prompt.length, settings.ai.maxReplyTokens);
    const messages: ProviderMessage[] = [
      { role: "system", content: prompt },
      // The failed turn's question and cut-off reply are no part of what went before.
      ...trimHistory(this.history.slice(0, this.history.length - kept.length), budget - turn.text.length),
      { role: "user", content: turn.text, ...(hasImages ? { images: turn.images } : {}) },
    ];

    phase("requested");
    let raw = "";
    let firstTokenAt: number | null = null;
    let usage: TokenUsage | undefined;
    let stopReason: string | undefined;
    let cancelled = false;
    let failure: { error: unknown } | null = null;
    try {
      for await (const event of provider.streamChat({
        model,
        messages,
        temperature: settings.ai.temperature,
        maxTokens: settings.ai.maxReplyTokens,
        stop: dialogueStops(settings.personality.name, settings.personality.userName),
        signal,
        local: { device: settings.ai.device, contextSize: settings.ai.contextSize, keepAlive: settings.ai.keepAlive },
      })) {
        if (signal.aborted) {
          cancelled = true;
          break;
        }
        if (event.type === "delta") {
          if (firstTokenAt === null) phase("first-delta");
          firstTokenAt ??= this.now();
          raw += event.text;
          onText?.(visibleWhileStreaming(raw), event.text);
        } else if (event.type === "usage") {
          usage = event.usage;
        } else {
          stopReason = event.stopReason;
        }
      }
    } catch (error) {
      if (!isCancellation(error) && !signal.aborted) failure = { error };
      else cancelled = true;
    }
    if (signal.aborted) cancelled = true;

    const extracted = extractActions(raw);
    const tagged = extractExpressionTag(extracted.visible);
    const visible = stripStrayExpressionTags(tagged.text);
    // A failure before any visible text leaves nothing to keep: the turn simply
    // failed, and a reply it was to replace stays.
    if (failure && visible === "") throw failure.error;
    if (cancelled && visible === "" && !replaced) return stopped();
    await replace();
    const cutOff = cancelled || failure !== null;
    const stored = cutOff ? `${visible} …` : visible;
    const entries: HistoryEntry[] = [{ role: "user", content: this.userEntry(turn.text, hasImages) }];
    if (!(cancelled && visible === "")) entries.push({ role: "assistant", content: stored });
    if (owns()) this.history.push(...entries);
    let partialId: number | null = null;
    if (save && repo && conversationId !== null && visible !== "") {
      partialId = await repo.addMessage(conversationId, "assistant", stored, { provider: provider.id, model });
    }
    if (failure) {
      // Kept for a resend, which replaces this partial reply with a whole one.
      const open = this.unanswered;
      if (owns() && open?.conversationId === conversationId && open.content === content) {
        this.unanswered = { ...open, partialId, entries };
      }
      // The server was reached and had begun to answer: not "unreachable".
      throw new CutOffReplyError(visible, failure.error instanceof ProviderError ? asCutOff(failure.error) : failure.error);
    }
    this.answered(conversationId);
    const actions = cancelled ? [] : extracted.actions;
    const end = this.now();
    const result: ChatTurnResult = {
      visible,
      raw,
      actions,
      usage,
      cancelled,
      stopReason,
      unbackedClaim: !cancelled && actions.length === 0 && claimsUnbackedAction(visible),
      expression: cancelled ? "idle" : chooseExpression(turn.text, visible, tagged.expression),
      direct: null,
      untrustedContext,
      timing: { firstTokenMs: firstTokenAt === null ? null : firstTokenAt - start, totalMs: end - start },
    };
    this.lastTiming = result.timing;
    return result;
  }

  /** The failed turn a resend answers: the last one, of this conversation and with this message. */
  private takeUnanswered(conversationId: number | null, content: string): Unanswered | null {
    const open = this.unanswered;
    if (!open || open.conversationId !== conversationId || open.content !== content) return null;
    this.unanswered = null;
    return open;
  }

  /** Whether the history ends with these very entries (none: it does). */
  private historyEndsWith(entries: readonly HistoryEntry[]): boolean {
    if (entries.length === 0) return true;
    const tail = this.history.slice(-entries.length);
    return tail.length === entries.length && tail.every((entry, i) => entry === entries[i]);
  }

  private answered(conversationId: number | null): void {
    if (this.unanswered?.conversationId === conversationId) this.unanswered = null;
  }

  private userEntry(text: string, hasImages: boolean): string {
    return hasImages ? `${text} [shared a screenshot]` : text;
  }
}
