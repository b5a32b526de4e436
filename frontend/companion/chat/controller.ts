import {
  ChatEngine,
  createProvider,
  EVENTS,
  INITIAL_CHAT_STATE,
  isWeakChatModel,
  LlmTranslator,
  logDiagnostic,
  pickGreeting,
  ProviderError,
  providerInfo,
  PROVIDERS,
  recordMetrics,
  type ActionResult,
  type ChatMessage,
  type ChatState,
  type ChatTurnResult,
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
import type { AttachedImage, ChatCommand, ReminderAction } from "./commands";
import { ConfirmQueue } from "./confirmations";
import { recordTurnLatency, TurnTimings } from "./latency";
import { WHOLE_TEXT, type SpeakOptions, type SpeechRouter, type SpeechText } from "./speech";
import { learnFrom, performAction, type ActionDeps } from "./turn-actions";
import { actionReplyText } from "./action-replies";
import { TurnSpeech } from "./turn-speech";
import { handleCommand } from "./handle-command";

export const MAX_VISIBLE_MESSAGES = 60;
export const BROADCAST_MS = 66;
export const STOPPED_NOTICE = "Okay, I stopped.";
export const EMPTY_REPLY = "Hmm, I lost my train of thought there. Could you say that again?";
export const UNBACKED_NOTICE =
  "Heads-up: nothing was actually changed. Try “add a task to …” or “remind me in 10 minutes to …”.";
const SCREENSHOT_NOTE = "The user attached a screenshot of their screen to this message.";
const INTERRUPT_POLL_MS = 50;
const INTERRUPT_POLLS = 60;
const EXPRESSION_HOLD_MS = 3500;
const MOOD_RETURN_MS = 2500;

/** What the controller needs of the chat engine. */
export type EngineLike = Pick<
  ChatEngine,
  "busy" | "cancel" | "newConversation" | "loadConversation" | "recordAssistant" | "send" | "currentConversationId"
>;

export interface ControllerOptions {
  engine?: EngineLike;
  speechText?: SpeechText;
  now?: () => number;
  random?: () => number;
}

export interface SendOptions {
  via?: "voice" | "ambient";
}

function appendMessage(messages: readonly ChatMessage[], message: ChatMessage): ChatMessage[] {
  return [...messages, message].slice(-MAX_VISIBLE_MESSAGES);
}

/** Expression names the avatar's mood uses differently. */
export function moodForExpression(expression: string): string {
  if (expression === "speaking") return "talking";
  if (expression === "noticed_user") return "noticed";
  return expression;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** The one owner of the live conversation; the panel mirrors its state and sends it commands. */
export class ChatController {
  readonly emotion: EmotionEngine;
  readonly engine: EngineLike;
  private snapshot: ChatState = INITIAL_CHAT_STATE;
  private readonly listeners = new Set<(state: ChatState) => void>();
  private turn = 0;
  lastInput: { text: string; image: AttachedImage | null } | null = null;
  private lastGreeting: string | null = null;
  private warnedWeak = false;
  private readonly hasKeyCache = new Map<string, boolean>();
  readonly confirmations: ConfirmQueue;
  private broadcastTimer: ReturnType<typeof setTimeout> | null = null;
  private speechLevel = 0;
  private expressionTimer: ReturnType<typeof setTimeout> | null = null;
  /** Set while a web step runs, so an interruption can abort it. */
  webAbort: AbortController | null = null;
  private readonly speechText: SpeechText;
  private readonly now: () => number;
  private readonly random: () => number;

  onUserActivity: (() => void) | null = null;
  onWakeCall: (() => void) | null = null;
  onBodyCommand: ((command: BodyCommand) => void) | null = null;
  onReminderAction: ((id: number, action: ReminderAction) => unknown) | null = null;
  onInterrupt: (() => void) | null = null;
  getWorkContext: (() => WorkContext | null) | null = null;

  constructor(
    readonly host: HostApi,
    readonly repo: MavoRepository | null,
    readonly tts: SpeechRouter,
    options: ControllerOptions = {},
  ) {
    this.now = options.now ?? Date.now;
    this.random = options.random ?? Math.random;
    this.speechText = options.speechText ?? WHOLE_TEXT;
    this.emotion = new EmotionEngine(this.now);
    this.engine =
      options.engine ??
      new ChatEngine({
        getProvider: () => this.provider(),
        getSettings: () => this.settings(),
        repo,
        getWorkContext: () => this.getWorkContext?.() ?? null,
      });
    this.confirmations = new ConfirmQueue((shown) =>
      this.set({ confirm: shown, mood: shown ? "listening" : "idle" }, true),
    );
  }

  private settings(): Settings {
    return this.host.settings.get();
  }

  get state(): ChatState {
    return this.snapshot;
  }

  get currentSpeechLevel(): number {
    return this.speechLevel;
  }

  get currentReplyText(): string {
    const last = this.snapshot.messages[this.snapshot.messages.length - 1];
    const reply = last?.role === "assistant" ? last.content : "";
    return [this.snapshot.caption, this.snapshot.streaming, reply].join(" ");
  }

  subscribe(listener: (state: ChatState) => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  /** Local listeners see every change at once; the other window at most every 66 ms unless forced. */
  set(patch: Partial<ChatState>, force = false): void {
    this.snapshot = { ...this.snapshot, ...patch };
    for (const listener of [...this.listeners]) listener(this.snapshot);
    if (force) {
      this.broadcastNow();
    } else if (this.broadcastTimer === null) {
      this.broadcastTimer = setTimeout(() => {
        this.broadcastTimer = null;
        this.emitState();
      }, BROADCAST_MS);
    }
  }

  broadcastNow(): void {
    if (this.broadcastTimer !== null) clearTimeout(this.broadcastTimer);
    this.broadcastTimer = null;
    this.emitState();
  }

  private emitState(): void {
    this.host.events.emit(EVENTS.state, this.snapshot).catch(() => undefined);
  }

  emitData(key: DataKey): void {
    this.host.events.emit(EVENTS.dataChanged, key).catch(() => undefined);
  }

  provider(): LlmProvider {
    const settings = this.settings();
    const id = settings.ai.provider;
    const configured = (settings.ai.providers as Record<string, { baseUrl: string } | undefined>)[id]?.baseUrl;
    const baseUrl = configured || providerInfo(id)?.defaultBaseUrl;
    return createProvider(id, this.host.transport, baseUrl, this.hasKeyCache.get(id) ?? true);
  }

  private selectedModel(): string {
    const settings = this.settings();
    return (settings.ai.providers as Record<string, { model: string } | undefined>)[settings.ai.provider]?.model ?? "";
  }

  async refreshKeyStatus(): Promise<void> {
    for (const { id } of PROVIDERS) {
      let stored = false;
      try {
        stored = (await this.host.secrets.status(id)) !== null;
      } catch {
        stored = false;
      }
      this.hasKeyCache.set(id, stored);
    }
  }

  async restoreRecent(hours = 12): Promise<void> {
    const repo = this.repo;
    if (!repo || !this.settings().memory.saveConversations) return;
    const [latest] = await repo.listConversations(1);
    if (!latest || this.now() - latest.updatedAt > hours * 3_600_000) return;
    const history = await this.engine.loadConversation(latest.id);
    this.set(
      {
        messages: history.slice(-MAX_VISIBLE_MESSAGES).map(({ role, content }) => ({ role, content })),
        conversationId: latest.id,
      },
      true,
    );
  }

  weakModelNotice(): string {
    const settings = this.settings();
    if (this.warnedWeak || settings.ai.provider !== "ollama") return "";
    const model = settings.ai.providers.ollama.model;
    if (!isWeakChatModel(model)) return "";
    this.warnedWeak = true;
    return `${model} is too small to hold a real conversation. Choose a model like llama3.2:3b in Settings → AI & models.`;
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
    const running = this.snapshot.busy || this.snapshot.speaking || this.tts.speaking;
    this.turn += 1;
    if (running) this.onInterrupt?.();
    const partial = this.snapshot.streaming.trim();
    this.webAbort?.abort();
    this.webAbort = null;
    this.engine.cancel();
    this.tts.stop();
    for (let i = 0; i < INTERRUPT_POLLS && this.engine.busy; i++) await sleep(INTERRUPT_POLL_MS);
    this.set(
      {
        busy: false,
        streaming: "",
        speaking: false,
        caption: "",
        activity: null,
        messages: partial
          ? appendMessage(this.snapshot.messages, { role: "assistant", content: `${partial} …` })
          : this.snapshot.messages,
      },
      true,
    );
  }

  /** One chat turn from the user's words to the spoken reply and its actions. */
  async send(text: string, image: AttachedImage | null = null, options: SendOptions = {}): Promise<void> {
    const trimmed = text.trim();
    if (!trimmed) return;
    const ambient = options.via === "ambient";
    const running = this.engine.busy || this.snapshot.busy || this.tts.speaking;
    if ((running || this.snapshot.speaking) && isStopPhrase(trimmed)) {
      await this.interrupt();
      this.set({ speaking: false, mood: "idle", caption: "", notice: STOPPED_NOTICE }, true);
      return;
    }
    if (running) await this.interrupt();
    if (this.onBodyCommand && !image) {
      const command = detectBodyCommand(trimmed);
      if (command) {
        this.runBodyCommand(command, trimmed);
        return;
      }
    }
    this.onUserActivity?.();
    this.onWakeCall?.();
    this.tts.stop();

    const turnId = ++this.turn;
    const current = () => this.turn === turnId;
    const feeling = emotionFromUserText(trimmed);
    if (feeling) this.emotion.feel(feeling.emotion, { confidence: feeling.confidence });
    this.lastInput = { text: trimmed, image };
    this.set(
      {
        messages: appendMessage(this.snapshot.messages, { role: "user", content: trimmed, hadImage: image !== null }),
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
    await this.runTurn(turnId, current, trimmed, image, ambient);
  }

  private runBodyCommand(command: BodyCommand, text: string): void {
    if (command !== "sleep") this.onUserActivity?.();
    if (command !== "sleep" && command !== "sit" && command !== "stand") this.onWakeCall?.();
    const reply = pickBodyReply(command, this.random());
    const messages = appendMessage(appendMessage(this.snapshot.messages, { role: "user", content: text }), {
      role: "assistant",
      content: reply,
    });
    this.set({ messages, error: null, notice: "" }, true);
    this.onBodyCommand?.(command);
    this.say(reply, command !== "sleep");
  }

  private async runTurn(
    turnId: number,
    current: () => boolean,
    text: string,
    image: AttachedImage | null,
    ambient: boolean,
  ): Promise<void> {
    const settings = this.settings();
    const speakOn = this.canSpeak();
    const timings = new TurnTimings(this.now);
    const segmenter = this.speechText.createSegmenter(settings.voice.speechChunking);
    const underrunsAtStart = this.tts.underruns;
    const speech = new TurnSpeech(
      {
        tts: this.tts,
        toSpeakable: (phrase) => this.speechText.toSpeakable(phrase),
        current,
        voiceOptions: () => this.voiceOptions(),
        onStart: (phrase) => this.set({ speaking: true, mood: "talking", caption: phrase }),
        onLevel: (level) => this.setSpeech(level),
        onFirstError: (message) => {
          logDiagnostic("voice", `speech failed: ${message}`);
          this.set({ notice: `Mavo couldn't speak this reply (${message}). The text is unaffected.` }, true);
        },
      },
      timings,
    );
    const handAll = (phrases: string[]) => phrases.forEach((phrase) => speech.hand(phrase));

    try {
      const situational = image ? [SCREENSHOT_NOTE] : undefined;
      let streamed = "";
      const result: ChatTurnResult = await this.engine.send(
        { text, images: image ? [image] : undefined, situational },
        {
          onText: (visible) => {
            if (!current()) return;
            timings.mark("firstToken");
            if (visible.trim()) timings.mark("firstVisible");
            const patch: Partial<ChatState> = { streaming: visible };
            if (this.snapshot.activity !== null) patch.activity = null;
            if (!speakOn) patch.mood = "talking";
            this.set(patch);
            if (speakOn && visible.length > streamed.length) handAll(segmenter.push(visible.slice(streamed.length)));
            streamed = visible;
          },
        },
      );
      timings.mark("generated");
      if (!current()) return;
      await this.finishTurn(turnId, current, text, ambient, result, { speakOn, timings, speech, handAll, segmenter, underrunsAtStart });
    } catch (error) {
      if (!current()) return;
      this.webAbort = null;
      this.tts.stop();
      const provider = error instanceof ProviderError ? error : null;
      const message = error instanceof Error ? error.message : String(error);
      logDiagnostic(provider ? `chat:${provider.provider}` : "chat:app", `${provider?.code ?? "error"}: ${message}`);
      this.emotion.feel("confused", { confidence: 0.7, intensity: 0.5 });
      this.set(
        {
          busy: false,
          streaming: "",
          speaking: false,
          activity: null,
          mood: "error",
          error: { message: provider ? provider.userMessage : message, code: provider?.code ?? "unknown" },
        },
        true,
      );
    }
  }

  private async finishTurn(
    turnId: number,
    current: () => boolean,
    text: string,
    ambient: boolean,
    result: ChatTurnResult,
    turn: {
      speakOn: boolean;
      timings: TurnTimings;
      speech: TurnSpeech;
      handAll(phrases: string[]): void;
      segmenter: { flush(): string[] };
      underrunsAtStart: number;
    },
  ): Promise<void> {
    const { speakOn, timings, speech } = turn;
    const { cancelled, direct } = result;
    let visible = result.visible;
    if (speakOn && !cancelled) turn.handAll(turn.segmenter.flush());
    if (direct === null && !cancelled) {
      recordMetrics({
        lastReplyMs: result.timing.totalMs,
        lastFirstTokenMs: result.timing.firstTokenMs ?? undefined,
        lastReplyAt: this.now(),
      });
    }
    if (direct === "action") {
      const texts: string[] = [];
      for (const action of result.actions) {
        const outcome = await this.performAction(action.tool, action.args, false);
        texts.push(actionReplyText(outcome, action.args));
      }
      visible = texts.join(" ");
      await this.recordReply(current, visible);
      if (speakOn && visible) turn.handAll([visible]);
    }
    if (!cancelled && !visible.trim() && result.actions.length === 0) {
      visible = EMPTY_REPLY;
      await this.recordReply(current, visible);
      if (speakOn) turn.handAll([visible]);
    }
    // An action turn waits on confirmations; if "new", "load" or another turn
    // came meanwhile, its reply belongs to a conversation no longer shown.
    if (current()) {
      this.publishEnd(result, visible, speakOn);
      this.translateCaption(visible);
      this.emitData("conversations");
      if (direct === null && !cancelled && !ambient) void this.learnFrom(text);
    }
    if (direct !== "action") {
      for (const action of result.actions) await this.performAction(action.tool, action.args, result.untrustedContext);
    }
    await speech.finished();
    timings.mark("spoken");
    if (this.turn === turnId && direct === null) {
      recordTurnLatency(timings, speakOn, Math.max(0, this.tts.underruns - turn.underrunsAtStart));
    }
    this.showExpression(cancelled ? "idle" : result.expression);
  }

  private async recordReply(current: () => boolean, text: string): Promise<void> {
    if (!current()) return;
    await this.engine.recordAssistant(text);
  }

  private publishEnd(result: ChatTurnResult, visible: string, speakOn: boolean): void {
    const { cancelled } = result;
    const mood =
      speakOn && !cancelled
        ? this.snapshot.speaking
          ? "talking"
          : "thinking"
        : cancelled
          ? "idle"
          : moodForExpression(result.expression);
    const notice = cancelled ? "Stopped." : result.unbackedClaim ? UNBACKED_NOTICE : this.weakModelNotice();
    this.set(
      {
        busy: false,
        streaming: "",
        activity: null,
        messages: visible
          ? appendMessage(this.snapshot.messages, { role: "assistant", content: cancelled ? `${visible} …` : visible })
          : this.snapshot.messages,
        conversationId: this.engine.currentConversationId,
        mood,
        caption: speakOn ? this.snapshot.caption : visible,
        notice,
      },
      true,
    );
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
        .speak(this.speechText.toSpeakable(text), {
          ...this.voiceOptions(),
          onStart: () => {
            if (this.turn === turnId) this.set({ speaking: true, mood: "talking" }, true);
          },
          onActivity: (level) => this.setSpeech(level),
          onError: (message) => logDiagnostic("voice", `speech failed: ${message}`),
        })
        .catch(() => undefined)
        .then(() => {
          if (this.turn === turnId) this.set({ speaking: false, mood: "idle" }, true);
        });
    } else {
      this.returnToIdle("happy", MOOD_RETURN_MS);
    }
  }

  private returnToIdle(mood: string, ms: number): void {
    setTimeout(() => {
      if (this.snapshot.mood === mood) this.set({ mood: "idle" }, true);
    }, ms);
  }

  showReminder(notice: ReminderNotice): void {
    this.emotion.feel("surprised", { confidence: 0.8, intensity: 0.6 });
    this.onUserActivity?.();
    this.onWakeCall?.();
    recordMetrics({ lastReminderAt: this.now() });
    const caption = `Reminder: ${notice.text}`;
    this.set({ reminder: notice, mood: "surprised", caption, notice: "" }, true);
    if (this.settings().reminders.speak && this.canSpeak()) this.say(caption);
    else this.returnToIdle("surprised", MOOD_RETURN_MS);
  }

  /** Calls the companion: it notices the user and, with a greeting, says hello. */
  invoke(options: { greet?: boolean } = {}): void {
    if (this.engine.busy) return;
    this.onUserActivity?.();
    this.onWakeCall?.();
    this.set({ mood: "noticed" }, true);
    if (options.greet === false) {
      setTimeout(() => {
        if (this.snapshot.mood === "noticed") this.set({ mood: "listening" }, true);
      }, 900);
      return;
    }
    const context = this.getWorkContext?.() ?? null;
    const app = context && !context.excluded ? (context.app?.name ?? null) : null;
    const greeting = pickGreeting(this.lastGreeting, app, this.random());
    this.lastGreeting = greeting;
    setTimeout(() => {
      this.say(greeting);
      if (!this.canSpeak()) this.set({ mood: "listening" }, true);
    }, 600);
  }

  showExpression(expression: string): void {
    if (this.expressionTimer !== null) clearTimeout(this.expressionTimer);
    this.expressionTimer = null;
    const emotion = emotionForExpression(expression);
    if (emotion !== "neutral") this.emotion.feel(emotion, { confidence: 0.6 });
    const mood = moodForExpression(expression);
    this.set({ speaking: false, mood }, true);
    if (mood === "idle") return;
    this.expressionTimer = setTimeout(() => {
      this.expressionTimer = null;
      if (this.snapshot.mood === mood && !this.snapshot.busy) this.set({ mood: "idle" }, true);
    }, EXPRESSION_HOLD_MS);
  }

  translateCaption(text: string): void {
    const { translation } = this.settings();
    if (!translation.enabled || !text || translation.source === translation.target) return;
    new LlmTranslator(this.provider(), this.selectedModel())
      .translate(text, translation.source, translation.target)
      .then(
        (translated) => this.set({ translatedCaption: translated }, true),
        () => this.set({ translatedCaption: "" }, true),
      );
  }

  handle(command: ChatCommand): Promise<void> {
    return handleCommand(this, command);
  }
}
