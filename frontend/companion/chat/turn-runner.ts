// One chat turn from the prepared state to the spoken reply and its actions,
// over the few things it needs of the controller (TurnDeps).
import {
  CutOffReplyError,
  errorText,
  logDiagnostic,
  ProviderError,
  recordMetrics,
  triedAgain,
  type ActionResult,
  type ChatMessage,
  type ChatState,
  type ChatTurnResult,
  type DataKey,
  type Settings,
} from "../../core";
import type { EmotionEngine } from "../emotion";
import { actionReplyText } from "./action-replies";
import type { AttachedImage } from "./commands";
import type { EngineLike } from "./engine-like";
import { recordTurnLatency, TurnTimings } from "./latency";
import type { SpeakOptions, SpeechRouter, SpeechText } from "./speech";
import { appendMessage, type ChatStateStore } from "./state-store";
import { TurnSpeech } from "./turn-speech";

export const EMPTY_REPLY = "Hmm, I lost my train of thought there. Could you say that again?";
export const UNBACKED_NOTICE =
  "Heads-up: nothing was actually changed. Try “add a task to …” or “remind me in 10 minutes to …”.";
export const SCREENSHOT_NOTE = "The user attached a screenshot of their screen to this message.";
export const NOT_SAVED_NOTICE = "This turn wasn't saved: Mavo's database is unavailable.";

/** What a web step hands the turn when it researched instead of answering. */
export interface WebResearch {
  /** Research notes for the engine (numbered sources). */
  situational: string[];
  /** Activity text shown while the engine prepares the reply, or none. */
  activity?: string | null;
  /** The reply as shown: invented citations dropped, plus the message's sources and search query. */
  finish(visible: string): { visible: string; message?: Partial<ChatMessage> };
}

/**
 * What a failed turn leaves for a retry: its messages in the state, the
 * research it had done, and which attempt at its question it was.
 */
export interface FailedTurn {
  messages: ChatMessage[];
  research: WebResearch | null;
  attempt: number;
}

/** A Retry of a failed turn: attempt number `attempt` (2 for the first Retry); `before` is the code the last one failed with. */
export interface Attempt {
  attempt: number;
  before: string;
}

/**
 * A Retry that fails at once (nothing listening answers in a millisecond)
 * still shows the thinking state this long, so the user sees it ran.
 */
export const RETRY_THINKING_MS = 800;

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** A reply cut off after `partial`, marked so; a research reply keeps its sources. */
export function cutOffReply(partial: string, research: WebResearch | null): ChatMessage {
  if (!research) return { role: "assistant", content: `${partial} …` };
  const finished = research.finish(partial);
  return { ...finished.message, role: "assistant", content: `${finished.visible} …` };
}

export interface TurnHandle {
  readonly id: number;
  current(): boolean;
  /** Aborted when the turn is interrupted. */
  readonly signal: AbortSignal;
}

/**
 * The web step of a turn, asked before the engine when no image is attached:
 * "done" when it answered the turn itself, research for the engine, or null.
 */
export interface WebStep {
  run(text: string, ambient: boolean, turn: TurnHandle): Promise<"done" | WebResearch | null>;
}

/**
 * Plug points for services that arrive after the controller; read at every
 * turn, never captured at start.
 * - `speechText`: the sentence segmenter and the speakable-text rule.
 * - `onSpeechDelta`: every new piece of streamed visible text of a spoken
 *   turn, just before it goes to the segmenter.
 * - `webStep`: runs before the engine turn.
 */
export interface ChatPlugs {
  speechText: SpeechText;
  onSpeechDelta: ((piece: string, turn: number) => void) | null;
  webStep: WebStep | null;
}

export interface TurnInput {
  id: number;
  text: string;
  image: AttachedImage | null;
  ambient: boolean;
  /** The user message as the state shows it. */
  message: ChatMessage;
  /** The same input again after a failed turn: its user message is already stored. */
  resend?: boolean;
  /** The research the failed turn had done, answered from again instead of searching anew. */
  research?: WebResearch | null;
  /** The reply a failed turn got cut off with: shown until this turn's reply takes its place. */
  replaces?: ChatMessage | null;
  /** Set when this turn is a Retry of a failed one. */
  again?: Attempt | null;
}

/** What a turn needs of the controller. */
export interface TurnDeps {
  store: Pick<ChatStateStore, "state" | "set" | "append">;
  engine: EngineLike;
  tts: SpeechRouter;
  emotion: Pick<EmotionEngine, "feel">;
  plugs: ChatPlugs;
  settings(): Settings;
  now(): number;
  isCurrent(turnId: number): boolean;
  canSpeak(): boolean;
  /** Counts the stops of speech output; a turn speaks only while it is unchanged. */
  speechStops(): number;
  voiceOptions(): SpeakOptions;
  setSpeech(level: number): void;
  /** The abort handle of a running web step, kept for an interruption. */
  setWebAbort(abort: AbortController | null): void;
  performAction(tool: string, args: Record<string, unknown>, forceConfirm: boolean): Promise<ActionResult>;
  learnFrom(text: string): Promise<void>;
  emitData(key: DataKey): void;
  weakModelNotice(): string;
  /** Whether the turn should have been stored and could not be: no database while conversations are saved. */
  unsaved(): boolean;
  translateCaption(text: string): void;
  showExpression(expression: string): void;
  /** The turn's research, once there is some: an interruption keeps its sources on the partial reply. */
  researching(research: WebResearch): void;
  /** The turn failed; what a retry needs of it. */
  failed(turn: FailedTurn): void;
}

interface TurnSpeechPlan {
  speakOn: boolean;
  timings: TurnTimings;
  speech: TurnSpeech;
  handAll(phrases: string[]): void;
  segmenter: { flush(): string[] };
  underrunsAtStart: number;
}

/** The state's messages without the cut-off reply this turn replaces. */
function withoutReplaced(deps: TurnDeps, input: TurnInput): ChatMessage[] {
  const messages = deps.store.state.messages;
  return input.replaces ? messages.filter((m) => m !== input.replaces) : messages;
}

/** Runs a turn whose user message is already in the state (busy, thinking). */
export async function runTurn(deps: TurnDeps, input: TurnInput): Promise<void> {
  const { store, engine, tts } = deps;
  const current = () => deps.isCurrent(input.id);
  const { text, image, ambient } = input;
  const startedAt = deps.now();
  let research: WebResearch | null = input.research ?? null;
  try {
    const webStep = image || research || engine.awaitsReminderText ? null : deps.plugs.webStep;
    if (webStep) {
      const abort = new AbortController();
      deps.setWebAbort(abort);
      const outcome = await webStep.run(text, ambient, { id: input.id, current, signal: abort.signal });
      if (!current()) return;
      deps.setWebAbort(null);
      if (outcome === "done") return;
      research = outcome;
    }
    if (research) deps.researching(research);

    const speakOn = deps.canSpeak();
    const timings = new TurnTimings(deps.now);
    const speechText = deps.plugs.speechText;
    const segmenter = speechText.createSegmenter(deps.settings().voice.speechChunking);
    const underrunsAtStart = tts.underruns;
    const stopsAtStart = deps.speechStops();
    const speech = new TurnSpeech(
      {
        tts,
        toSpeakable: (phrase) => speechText.toSpeakable(phrase),
        current,
        silenced: () => deps.speechStops() !== stopsAtStart || !deps.canSpeak(),
        voiceOptions: () => deps.voiceOptions(),
        onStart: (phrase) => store.set({ speaking: true, mood: "talking", caption: phrase }),
        onLevel: (level) => deps.setSpeech(level),
        onFirstError: (message) => {
          logDiagnostic("voice", `speech failed: ${message}`);
          store.set({ notice: `Mavo couldn't speak this reply (${message}). The text is unaffected.` }, true);
        },
      },
      timings,
    );
    const handAll = (phrases: string[]) => phrases.forEach((phrase) => speech.hand(phrase));

    const situational = image ? [SCREENSHOT_NOTE] : research ? research.situational : undefined;
    if (research?.activity) store.set({ activity: research.activity }, true);
    let streamed = "";
    let published = false;
    const result: ChatTurnResult = await engine.send(
      { text, images: image ? [image] : undefined, situational, ...(input.resend ? { resend: true } : {}) },
      {
        onText: (visible) => {
          if (!current()) return;
          timings.mark("firstToken");
          const patch: Partial<ChatState> = { streaming: visible };
          if (store.state.activity !== null) patch.activity = null;
          if (!speakOn || !speech.live()) patch.mood = "talking";
          // The first visible piece goes to the other window at once; the throttle is for the rest.
          const first = !published && visible.trim() !== "";
          if (first) {
            timings.mark("firstVisible");
            published = true;
            // The new reply takes the place of the one cut off before.
            if (input.replaces) patch.messages = withoutReplaced(deps, input);
          }
          store.set(patch, first);
          if (speakOn && visible.length > streamed.length) {
            const piece = visible.slice(streamed.length);
            deps.plugs.onSpeechDelta?.(piece, input.id);
            handAll(segmenter.push(piece));
          }
          streamed = visible;
        },
      },
    );
    timings.mark("generated");
    if (!current()) return;
    await finishTurn(deps, input, result, research, { speakOn, timings, speech, handAll, segmenter, underrunsAtStart });
  } catch (caught) {
    if (!current()) return;
    deps.setWebAbort(null);
    tts.stop();
    // A reply broken off after some text keeps that text, marked cut off, beside the error.
    const cutOff = caught instanceof CutOffReplyError ? caught : null;
    const error = cutOff ? cutOff.failure : caught;
    const provider = error instanceof ProviderError ? error : null;
    const message = errorText(error);
    logDiagnostic(provider ? `chat:${provider.provider}` : "chat:app", `${provider?.code ?? "error"}: ${message}`);
    deps.emotion.feel("confused", { confidence: 0.7, intensity: 0.5 });
    const { again } = input;
    if (again) {
      const left = startedAt + RETRY_THINKING_MS - deps.now();
      if (left > 0) await pause(left);
      if (!current()) return;
    }
    const said = again
      ? provider
        ? provider.againMessage(again.attempt, again.before)
        : triedAgain(again.attempt, message)
      : provider
        ? provider.userMessage
        : message;
    const partial = cutOff ? cutOffReply(cutOff.partial, research) : null;
    // Failed before any text of its own, a turn leaves the reply it was to replace in its place.
    const kept = !partial && input.replaces && store.state.messages.includes(input.replaces) ? input.replaces : null;
    deps.failed({ messages: [input.message, ...(partial ? [partial] : kept ? [kept] : [])], research, attempt: again?.attempt ?? 1 });
    store.set(
      {
        busy: false,
        streaming: "",
        speaking: false,
        activity: null,
        mood: "error",
        error: { message: said, code: provider?.code ?? "unknown" },
        ...(partial ? { messages: appendMessage(withoutReplaced(deps, input), partial) } : {}),
      },
      true,
    );
    if (cutOff) deps.emitData("conversations");
  }
}

async function finishTurn(
  deps: TurnDeps,
  input: TurnInput,
  result: ChatTurnResult,
  research: WebResearch | null,
  turn: TurnSpeechPlan,
): Promise<void> {
  const { engine } = deps;
  const current = () => deps.isCurrent(input.id);
  const { timings, speech } = turn;
  // Stopped or muted during the reply, the rest of it is shown, not said.
  const speakOn = turn.speakOn && speech.live();
  const { cancelled, direct } = result;
  // Answered, the turn's reply takes the place of one cut off before; stopped before any text, that one stays.
  if (input.replaces && !(cancelled && result.visible === "")) deps.store.set({ messages: withoutReplaced(deps, input) });
  let visible = result.visible;
  let actions = result.actions;
  let extras: Partial<ChatMessage> = {};
  if (research) {
    // A research turn never acts, whatever tags the model wrote.
    actions = [];
    const finished = research.finish(visible);
    visible = finished.visible;
    extras = finished.message ?? {};
  }
  if (speakOn && !cancelled) turn.handAll(turn.segmenter.flush());
  if (direct === null && !cancelled) {
    recordMetrics({
      lastReplyMs: result.timing.totalMs,
      lastFirstTokenMs: result.timing.firstTokenMs ?? undefined,
      lastReplyAt: deps.now(),
    });
  }
  if (direct === "action") {
    const texts: string[] = [];
    for (const action of actions) {
      const outcome = await deps.performAction(action.tool, action.args, false);
      texts.push(actionReplyText(outcome, action.args, deps.settings().awareness.enabled));
    }
    visible = texts.join(" ");
    if (current()) await engine.recordAssistant(visible);
    if (speakOn && visible) turn.handAll([visible]);
  }
  if (!cancelled && !visible.trim() && actions.length === 0) {
    visible = EMPTY_REPLY;
    if (current()) await engine.recordAssistant(visible);
    if (speakOn) turn.handAll([visible]);
  }
  // An action turn waits on confirmations; if "new", "load" or another turn
  // came meanwhile, its reply belongs to a conversation no longer shown.
  if (current()) {
    publishEnd(deps, result, visible, speakOn, extras);
    deps.translateCaption(visible);
    deps.emitData("conversations");
    if (direct === null && !cancelled && !input.ambient) void deps.learnFrom(input.text);
  }
  if (direct !== "action") {
    for (const action of actions) await deps.performAction(action.tool, action.args, result.untrustedContext);
  }
  await speech.finished();
  timings.mark("spoken");
  if (!current()) return;
  if (direct === null) recordTurnLatency(timings, speakOn, Math.max(0, deps.tts.underruns - turn.underrunsAtStart));
  // A replaced turn leaves the mood, the expression and the speaking flag to the turn that replaced it.
  deps.showExpression(cancelled ? "idle" : result.expression);
}

/** Expression names the avatar's mood uses differently. */
export function moodForExpression(expression: string): string {
  if (expression === "speaking") return "talking";
  if (expression === "noticed_user") return "noticed";
  return expression;
}

function publishEnd(
  deps: TurnDeps,
  result: ChatTurnResult,
  visible: string,
  speakOn: boolean,
  extras: Partial<ChatMessage>,
): void {
  const { store } = deps;
  const { cancelled } = result;
  const mood =
    speakOn && !cancelled
      ? store.state.speaking
        ? "talking"
        : "thinking"
      : cancelled
        ? "idle"
        : moodForExpression(result.expression);
  const said = cancelled ? "Stopped." : result.unbackedClaim ? UNBACKED_NOTICE : deps.weakModelNotice();
  const notice = !cancelled && deps.unsaved() ? [said, NOT_SAVED_NOTICE].filter(Boolean).join(" ") : said;
  store.set(
    {
      busy: false,
      streaming: "",
      activity: null,
      messages: visible
        ? store.append({ ...extras, role: "assistant", content: cancelled ? `${visible} …` : visible })
        : store.state.messages,
      conversationId: deps.engine.currentConversationId,
      mood,
      caption: speakOn ? store.state.caption : visible,
      notice,
    },
    true,
  );
}
