import {
  ChatEngine,
  EVENTS,
  isWeakChatModel,
  LlmTranslator,
  logDiagnostic,
  pickGreeting,
  recordMetrics,
  ResearchService,
  type ActionResult,
  type ChatMessage,
  type ChatState,
  type DataKey,
  type HostApi,
  type LlmProvider,
  type MavoRepository,
  type ReminderNotice,
  type Settings,
  type WorkContext,
} from "../../core";
import { detectBodyCommand, isStopPhrase, pickBodyReply, type BodyCommand } from "../body";
import { EmotionEngine, emotionForExpression, emotionFromUserText, voiceForEmotion } from "../emotion";
import { reminderCaption, type AttachedImage, type ChatCommand } from "./commands";
import { ConfirmQueue } from "./confirmations";
import { Listeners, type ControllerEvents } from "./controller-events";
import type { EngineLike } from "./engine-like";
import { handleCommand, type CommandTarget } from "./handle-command";
import { MoodTimers, MOOD_RETURN_MS, NOTICED_HOLD_MS } from "./mood-timers";
import { ProviderChoice } from "./provider-choice";
import { WHOLE_TEXT, type SpeakOptions, type SpeechRouter, type SpeechText } from "./speech";
import { appendMessage, ChatStateStore, MAX_VISIBLE_MESSAGES } from "./state-store";
import { learnFrom, performAction, type ActionDeps } from "./turn-actions";
import {
  cutOffReply,
  moodForExpression,
  runTurn,
  type Attempt,
  type ChatPlugs,
  type FailedTurn,
  type TurnDeps,
  type WebResearch,
} from "./turn-runner";
import { WebSteps } from "./web-steps";
import { pagePath } from "../../core/pages";

export { BROADCAST_MS, MAX_VISIBLE_MESSAGES } from "./state-store";
export { EMPTY_REPLY, UNBACKED_NOTICE, moodForExpression, type ChatPlugs, type WebResearch, type WebStep } from "./turn-runner";
export type { EngineLike } from "./engine-like";
export type { ControllerEvents } from "./controller-events";

export const STOPPED_NOTICE = "Okay, I stopped.";
const INTERRUPT_POLL_MS = 50;
const INTERRUPT_POLLS = 60;

export interface ControllerOptions {
  engine?: EngineLike;
  speechText?: SpeechText;
  now?: () => number;
  random?: () => number;
}

export interface SendOptions {
  via?: "voice" | "ambient";
  /** The same input again after a failed turn (its user message is stored already). */
  resend?: boolean;
  /** With `resend`: the research the failed turn had done, answered from instead of searching again. */
  research?: WebResearch | null;
  /** With `resend`: the failed turn's messages in the state, its question and any reply cut off after it. */
  failed?: readonly ChatMessage[];
  /** With `resend`: which attempt at the question this is, and how the last one failed. */
  again?: Attempt | null;
}

/** What a Retry says when the question it would answer is no longer there. */
export const NOTHING_TO_RETRY = "There's nothing left to retry here. Please ask again.";

/**
 * The failed turn the messages end on: the question alone, or the question and
 * the reply cut off after it (" …"); none when they end on a whole reply.
 */
function failedTurnIn(messages: readonly ChatMessage[]): ChatMessage[] {
  const last = messages.at(-1);
  const before = messages.at(-2);
  if (last?.role === "user") return [last];
  if (last?.role === "assistant" && last.content.endsWith(" …") && before?.role === "user") return [before, last];
  return [];
}

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * The one owner of the live conversation; the panel mirrors its state and sends
 * it commands. It composes the state store, the provider choice, the mood
 * timers and the turn runner; the services around it plug in through `plugs`,
 * listen through `on` and lend it the work context.
 */
export class ChatController {
  readonly emotion: EmotionEngine;
  readonly engine: EngineLike;
  readonly confirmations: ConfirmQueue;
  /** Searching and page reading for research turns, and the web steps that use them. */
  readonly research: ResearchService;
  readonly web: WebSteps;
  /** Speech segmenter, per-delta speech hook and web step: filled in when those services exist. */
  readonly plugs: ChatPlugs;
  private readonly store: ChatStateStore;
  private readonly providers: ProviderChoice;
  private readonly moods: MoodTimers;
  private turn = 0;
  /** Raised by every stop of speech output; a reply speaks only while it is unchanged. */
  private speechStops = 0;
  private input: { text: string; image: AttachedImage | null } | null = null;
  /** Fired reminders whose card waits behind the one shown. */
  private waitingReminders: ReminderNotice[] = [];
  /** The last turn, while it is the one that failed: what Retry takes back and answers again. */
  private failedTurn: FailedTurn | null = null;
  /** The running turn's research, for the sources of a reply cut off by an interruption. */
  private turnResearch: WebResearch | null = null;
  private lastGreeting: string | null = null;
  private warnedWeak = false;
  private speechLevel = 0;
  /** Set while a web step runs, so an interruption can abort it. */
  webAbort: AbortController | null = null;
  private readonly now: () => number;
  private readonly random: () => number;

  private readonly events = new Listeners<ControllerEvents>();
  private workContextSource: (() => WorkContext | null) | null = null;

  constructor(
    readonly host: HostApi,
    readonly repo: MavoRepository | null,
    readonly tts: SpeechRouter,
    options: ControllerOptions = {},
  ) {
    this.now = options.now ?? Date.now;
    this.random = options.random ?? Math.random;
    this.plugs = { speechText: options.speechText ?? WHOLE_TEXT, onSpeechDelta: null, webStep: null };
    this.store = new ChatStateStore((state) => this.host.events.emit(EVENTS.state, state).catch(() => undefined));
    this.providers = new ProviderChoice(host);
    this.moods = new MoodTimers(this.store);
    this.emotion = new EmotionEngine(this.now);
    this.engine =
      options.engine ??
      new ChatEngine({
        getProvider: () => this.provider(),
        getSettings: () => this.settings(),
        repo,
        getWorkContext: () => this.workContext(),
      });
    this.research = new ResearchService(host, () => this.settings(), repo);
    this.web = new WebSteps({
      host,
      research: this.research,
      settings: () => this.settings(),
      now: this.now,
      provider: () => this.provider(),
      selectedModel: () => this.providers.selectedModel(),
      state: () => this.state,
      set: (patch, force) => this.set(patch, force),
      append: (message) => this.store.append(message),
      recordExchange: (userText, reply) => this.engine.recordExchange(userText, reply),
      unsaved: () => this.unsaved(),
      conversationId: () => this.engine.currentConversationId,
      emitData: (key) => this.emitData(key),
      canSpeak: () => this.canSpeak(),
      say: (text) => this.say(text),
    });
    this.plugs.webStep = this.web;
    this.confirmations = new ConfirmQueue((shown) =>
      this.set({ confirm: shown, mood: shown ? "listening" : "idle" }, true),
    );
  }

  private settings(): Settings {
    return this.host.settings.get();
  }

  get state(): ChatState {
    return this.store.state;
  }

  get lastInput(): { text: string; image: AttachedImage | null } | null {
    return this.input;
  }

  get currentSpeechLevel(): number {
    return this.speechLevel;
  }

  get currentReplyText(): string {
    const messages = this.state.messages;
    const last = messages[messages.length - 1];
    const reply = last?.role === "assistant" ? last.content : "";
    return [this.state.caption, this.state.streaming, reply].join(" ");
  }

  subscribe(listener: (state: ChatState) => void): () => void {
    return this.store.subscribe(listener);
  }

  /** Listens to one of the controller's events; returns the unsubscribe. */
  on<K extends keyof ControllerEvents>(name: K, listener: ControllerEvents[K]): () => void {
    return this.events.on(name, listener);
  }

  /** Where the work context comes from (the desktop awareness); returns the undo. */
  readWorkContextFrom(source: () => WorkContext | null): () => void {
    this.workContextSource = source;
    return () => {
      if (this.workContextSource === source) this.workContextSource = null;
    };
  }

  workContext(): WorkContext | null {
    return this.workContextSource?.() ?? null;
  }

  /** Local listeners see every change at once; the other window at most every 66 ms unless forced. */
  set(patch: Partial<ChatState>, force = false): void {
    this.store.set(patch, force);
  }

  broadcastNow(): void {
    this.store.broadcastNow();
  }

  emitData(key: DataKey): void {
    this.host.events.emit(EVENTS.dataChanged, key).catch(() => undefined);
  }

  provider(): LlmProvider {
    return this.providers.provider();
  }

  refreshKeyStatus(): Promise<void> {
    return this.providers.refreshKeyStatus();
  }

  async restoreRecent(hours = 12): Promise<void> {
    try {
      const repo = this.repo;
      if (!repo || !this.settings().memory.saveConversations) return;
      const [latest] = await repo.listConversations(1);
      if (!latest || this.now() - latest.updatedAt > hours * 3_600_000) return;
      const history = await this.engine.loadConversation(latest.id);
      this.set({
        messages: history.slice(-MAX_VISIBLE_MESSAGES).map(({ role, content }) => ({ role, content })),
        conversationId: latest.id,
      });
    } finally {
      // Read, found nothing, or failed: either way the list now says what there is.
      this.set({ historyRead: true }, true);
    }
  }

  weakModelNotice(): string {
    const settings = this.settings();
    if (this.warnedWeak || settings.ai.provider !== "ollama") return "";
    const model = settings.ai.providers.ollama.model;
    if (!isWeakChatModel(model)) return "";
    this.warnedWeak = true;
    return `${model} is too small to hold a real conversation. Choose a model like llama3.2:3b in ${pagePath("ai")}.`;
  }

  canSpeak(): boolean {
    const { voice } = this.settings();
    return voice.ttsEnabled && !voice.muted && voice.ttsEngine !== "off";
  }

  voiceOptions(): SpeakOptions {
    const { voice } = this.settings();
    const shading = voice.emotionalVoice ? voiceForEmotion(this.emotion.state) : { rate: 1, pitch: 1 };
    const clamp = (value: number) => Math.min(2, Math.max(0.5, value));
    return {
      voiceId: voice.voiceName || undefined,
      rate: clamp(voice.rate * shading.rate),
      pitch: clamp(voice.pitch * shading.pitch),
      language: voice.outputLanguage,
    };
  }

  /** Silences her at once; nothing more of the reply being spoken is said, its text stays. */
  stopSpeech(): void {
    this.speechStops += 1;
    this.tts.stop();
  }

  setSpeech(level: number): void {
    this.speechLevel = level;
  }

  pauseSpeech(): void {
    this.tts.pause();
  }

  resumeSpeech(): void {
    this.tts.resume();
  }

  setMood(mood: string): void {
    this.set({ mood }, true);
  }

  notify(text: string): void {
    this.set({ notice: text }, true);
  }

  /** Ends whatever turn and speech are running; the partial reply stays, marked as cut off. */
  async interrupt(): Promise<void> {
    const running = this.state.busy || this.state.speaking || this.tts.speaking;
    this.turn += 1;
    this.moods.cancelGreeting();
    if (running) this.events.emit("interrupt");
    const partial = this.state.streaming.trim();
    this.webAbort?.abort();
    this.webAbort = null;
    this.engine.cancel();
    this.tts.stop();
    for (let i = 0; i < INTERRUPT_POLLS && this.engine.busy; i++) await pause(INTERRUPT_POLL_MS);
    const patch: Partial<ChatState> = { busy: false, streaming: "", speaking: false, activity: null };
    // With nothing running the caption is a line already said (a body command's answer), not a reply to end.
    if (running || partial) patch.caption = "";
    if (partial) patch.messages = this.store.append(cutOffReply(partial, this.turnResearch));
    this.turnResearch = null;
    this.set(patch, true);
  }

  /**
   * Answers the failed turn's message again, in its place: the question is
   * not shown or stored twice, a reply cut off after it stays until the new
   * answer replaces it (the engine does the same in storage), and the research
   * it had done is used again. A Retry always asks: whatever still runs is
   * stopped first, as for any new message. Only a failed turn is retried, and
   * only once: the error and the failed turn are taken at once, so a second
   * press (the bubble's and the panel's, a double click) finds no error; it
   * sends the state again, for a window still showing the error it had. A
   * page started again since the failure (its chat restored from mavo.db) has
   * no error, but asks the question the chat ends on without a whole reply.
   */
  async retry(): Promise<void> {
    const shown = failedTurnIn(this.state.messages);
    const restored = this.input === null && !this.state.busy && shown.length > 0;
    if (!this.state.error && !restored) {
      this.broadcastNow();
      return;
    }
    const failed = this.failedTurn ?? { messages: shown, research: null, attempt: 1 };
    const error = this.state.error;
    const again = error ? { attempt: failed.attempt + 1, before: error.code } : null;
    const asked = failed.messages[0];
    const question = this.input ?? (asked ? { text: asked.content, image: null } : null);
    this.failedTurn = null;
    if (!question) {
      this.set({ error: null, mood: "idle", notice: NOTHING_TO_RETRY }, true);
      return;
    }
    // Taken at once with the error: a second press finds this one under way.
    this.input = question;
    this.set({ error: null });
    await this.send(question.text, question.image, { resend: true, research: failed.research, failed: failed.messages, again });
  }

  /** One chat turn from the user's words to the spoken reply and its actions. */
  async send(text: string, image: AttachedImage | null = null, options: SendOptions = {}): Promise<void> {
    const trimmed = text.trim();
    if (!trimmed) return;
    // Whatever comes now owns the caption and the voice, not a greeting still waiting.
    this.moods.cancelGreeting();
    const ambient = options.via === "ambient";
    const running = this.engine.busy || this.state.busy || this.tts.speaking;
    // A resent input was a turn for the model when it was first sent.
    const resent = options.resend === true;
    if (!resent && (running || this.state.speaking) && isStopPhrase(trimmed)) {
      await this.interrupt();
      this.set({ speaking: false, mood: "idle", caption: "", notice: STOPPED_NOTICE }, true);
      return;
    }
    if (running) await this.interrupt();
    // The answer to her question about a reminder is its text, even "stretch".
    if (this.events.has("bodyCommand") && !image && !resent && !this.engine.awaitsReminderText) {
      const command = detectBodyCommand(trimmed, this.settings().personality.name);
      if (command) {
        this.runBodyCommand(command, trimmed);
        return;
      }
    }
    this.noteCall();
    this.tts.stop();

    const turnId = ++this.turn;
    const feeling = emotionFromUserText(trimmed);
    if (feeling) this.emotion.feel(feeling.emotion, { confidence: feeling.confidence });
    this.input = { text: trimmed, image };
    this.failedTurn = null;
    this.turnResearch = null;
    // A resent question is already shown, and so is a reply cut off after it, until the new one replaces it.
    const shown = resent ? this.state.messages : [];
    const [asked, cutOff] = (options.failed ?? []).filter((m) => shown.includes(m));
    const again = asked?.role === "user" ? asked : null;
    const message: ChatMessage = again ?? { role: "user", content: trimmed, hadImage: image !== null };
    this.set(
      {
        messages: again ? this.state.messages : this.store.append(message),
        busy: true,
        streaming: "",
        error: null,
        mood: "thinking",
        caption: "",
        translatedCaption: "",
        notice: "",
      },
      true,
    );
    await runTurn(this.turnDeps(), {
      id: turnId,
      text: trimmed,
      image,
      ambient,
      message,
      resend: resent,
      research: resent ? options.research : null,
      replaces: again && cutOff?.role === "assistant" ? cutOff : null,
      again: resent ? options.again : null,
    });
  }

  private runBodyCommand(command: BodyCommand, text: string): void {
    if (command !== "sleep") this.events.emit("userActivity");
    if (command !== "sleep" && command !== "sit" && command !== "stand") this.events.emit("wakeCall");
    const reply = pickBodyReply(command, this.random(), this.settings());
    const messages = appendMessage(this.store.append({ role: "user", content: text }), { role: "assistant", content: reply });
    this.set({ messages, error: null, notice: "" }, true);
    this.events.emit("bodyCommand", command);
    this.say(reply, command !== "sleep");
  }

  /** The user turned to the companion: it counts as activity and wakes it. */
  private noteCall(): void {
    this.events.emit("userActivity");
    this.events.emit("wakeCall");
  }

  /** Conversations are meant to be saved, but there is no database to save them in. */
  private unsaved(): boolean {
    return this.repo === null && this.settings().memory.saveConversations;
  }

  private turnDeps(): TurnDeps {
    return {
      store: this.store,
      engine: this.engine,
      tts: this.tts,
      emotion: this.emotion,
      plugs: this.plugs,
      settings: () => this.settings(),
      now: this.now,
      isCurrent: (id) => this.turn === id,
      canSpeak: () => this.canSpeak(),
      speechStops: () => this.speechStops,
      voiceOptions: () => this.voiceOptions(),
      setSpeech: (level) => this.setSpeech(level),
      setWebAbort: (abort) => {
        this.webAbort = abort;
      },
      performAction: (tool, args, force) => this.performAction(tool, args, force),
      learnFrom: (text) => this.learnFrom(text),
      emitData: (key) => this.emitData(key),
      weakModelNotice: () => this.weakModelNotice(),
      unsaved: () => this.unsaved(),
      translateCaption: (text) => this.translateCaption(text),
      showExpression: (expression) => this.showExpression(expression),
      researching: (research) => {
        this.turnResearch = research;
      },
      failed: (turn) => {
        this.failedTurn = turn;
      },
    };
  }

  private actionDeps(): ActionDeps {
    return {
      host: this.host,
      repo: this.repo,
      emotion: this.emotion,
      settings: () => this.settings(),
      conversationId: () => this.engine.currentConversationId,
      confirm: (tool, summary) => this.askConfirm(tool, summary),
      emitData: (key) => this.emitData(key),
      notify: (text) => this.notify(text),
    };
  }

  performAction(tool: string, args: Record<string, unknown>, forceConfirm: boolean): Promise<ActionResult> {
    return performAction(this.actionDeps(), tool, args, forceConfirm);
  }

  /** Shows the question in the bubble; false after 120 s without an answer. */
  askConfirm(tool: string | { id: string }, summary: string): Promise<boolean> {
    return this.confirmations.ask(typeof tool === "string" ? tool : tool.id, summary);
  }

  learnFrom(text: string): Promise<void> {
    return learnFrom(this.actionDeps(), text);
  }

  /** Shows (and speaks) a one-line remark; it adds no message. */
  say(text: string, speak = true): void {
    this.set({ caption: text, mood: "happy", notice: "" }, true);
    if (speak && this.canSpeak()) {
      const turnId = this.turn;
      void this.tts
        .speak(this.plugs.speechText.toSpeakable(text), {
          ...this.voiceOptions(),
          onStart: () => {
            if (this.turn === turnId) this.set({ speaking: true, mood: "talking" }, true);
          },
          onActivity: (level) => this.setSpeech(level),
          onError: (message) => logDiagnostic("voice", `speech failed: ${message}`),
        })
        .catch((error: unknown) => logDiagnostic("voice", `speech failed: ${error instanceof Error ? error.message : String(error)}`))
        .then(() => {
          if (this.turn === turnId) this.set({ speaking: false, mood: "idle" }, true);
        });
    } else {
      this.moods.moodLater("happy", MOOD_RETURN_MS);
    }
  }

  showReminder(notice: ReminderNotice): void {
    this.emotion.feel("surprised", { confidence: 0.8, intensity: 0.6 });
    this.noteCall();
    recordMetrics({ lastReminderAt: this.now() });
    const shown = this.state.reminder;
    if (shown && shown.id !== notice.id) {
      // One card at a time: the others wait their turn, so each can be answered.
      this.waitingReminders = [...this.waitingReminders.filter((r) => r.id !== notice.id), notice];
      return;
    }
    const caption = reminderCaption(notice.text);
    this.set({ reminder: notice, mood: "surprised", caption, notice: "" }, true);
    if (this.settings().reminders.speak && this.canSpeak()) this.say(caption);
    else this.moods.moodLater("surprised", MOOD_RETURN_MS);
  }

  /** The reminder `id` was answered: its card goes, and the next one waiting shows. The one closed, if any. */
  closeReminder(id: number): ReminderNotice | null {
    const waiting = this.waitingReminders.find((r) => r.id === id) ?? null;
    this.waitingReminders = this.waitingReminders.filter((r) => r.id !== id);
    const shown = this.state.reminder;
    if (shown?.id !== id) return waiting;
    this.set({ reminder: null, notice: "" }, true);
    const next = this.waitingReminders.shift();
    if (next) this.showReminder(next);
    return shown;
  }

  /** Calls the companion: it notices the user and, with a greeting, says hello. */
  invoke(options: { greet?: boolean } = {}): void {
    if (this.engine.busy) return;
    this.noteCall();
    this.set({ mood: "noticed" }, true);
    if (options.greet === false) {
      this.moods.moodLater("noticed", NOTICED_HOLD_MS, "listening");
      return;
    }
    const context = this.workContext();
    const app = context && !context.excluded ? (context.app?.name ?? null) : null;
    const greeting = pickGreeting(this.lastGreeting, app, this.random());
    this.lastGreeting = greeting;
    this.moods.greetLater(() => {
      this.say(greeting);
      if (!this.canSpeak()) this.set({ mood: "listening" }, true);
    });
  }

  showExpression(expression: string): void {
    this.moods.clearExpression();
    const emotion = emotionForExpression(expression);
    if (emotion !== "neutral") this.emotion.feel(emotion, { confidence: 0.6 });
    const mood = moodForExpression(expression);
    this.set({ speaking: false, mood }, true);
    this.moods.holdExpression(mood);
  }

  translateCaption(text: string): void {
    const { translation } = this.settings();
    if (!translation.enabled || !text || translation.source === translation.target) return;
    new LlmTranslator(this.provider(), this.providers.selectedModel())
      .translate(text, translation.source, translation.target)
      .then(
        (translated) => this.set({ translatedCaption: translated }, true),
        () => this.set({ translatedCaption: "" }, true),
      );
  }

  /** The narrow face the command handler sees. */
  private commandTarget(): CommandTarget {
    // Getters: a command reads the state as it is after each of its awaits.
    const self = this;
    return {
      get state() {
        return self.state;
      },
      send: (text, image) => this.send(text, image),
      retry: () => this.retry(),
      interrupt: () => this.interrupt(),
      openUrl: (url) => this.host.openUrl(url),
      update: (patch) => this.set(patch, true),
      broadcastNow: () => this.broadcastNow(),
      forgetConversation: () => {
        this.engine.newConversation();
        this.tts.stop();
      },
      loadConversation: (id) => this.engine.loadConversation(id),
      answerConfirm: (id, ok) => void this.confirmations.answer(id, ok),
      shownConfirm: () => this.confirmations.shown(),
      stopSpeech: () => this.stopSpeech(),
      reminderAction: (id, action) => Promise.all(this.events.emit("reminderAction", id, action)),
      closeReminder: (id) => this.closeReminder(id),
      get snoozeMinutes() {
        return self.settings().reminders.snoozeMinutes;
      },
      invoke: (options) => this.invoke(options),
    };
  }

  handle(command: ChatCommand): Promise<void> {
    return handleCommand(this.commandTarget(), command);
  }
}
