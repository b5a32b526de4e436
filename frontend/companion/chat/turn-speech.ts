import type { SpeakOptions, SpeechRouter } from "./speech";
import type { TurnTimings } from "./latency";

export interface TurnSpeechContext {
  tts: SpeechRouter;
  toSpeakable(text: string): string;
  current(): boolean;
  /** True once speech was stopped or muted since the turn began: nothing more of it is spoken. */
  silenced(): boolean;
  voiceOptions(): SpeakOptions;
  onStart(phrase: string): void;
  onLevel(level: number): void;
  onFirstError(message: string): void;
}

/**
 * The phrases of one reply on their way to speech; everything is dropped once
 * the turn is replaced, or once speech is stopped or muted during it.
 */
export class TurnSpeech {
  private chain: Promise<void> = Promise.resolve();
  private readonly steps: Promise<void>[] = [];
  private failed = false;

  constructor(
    private readonly context: TurnSpeechContext,
    private readonly timings: TurnTimings,
  ) {}

  hand(phrase: string): void {
    const { context } = this;
    const text = context.toSpeakable(phrase);
    if (!text || !this.live()) return;
    const step = (): Promise<void> => {
      if (!this.live()) return Promise.resolve();
      this.timings.mark("firstSpeak");
      return context.tts
        .speak(text, {
          ...context.voiceOptions(),
          onStart: () => {
            if (!this.live()) return;
            this.timings.mark("firstAudio");
            context.onStart(phrase);
          },
          onActivity: (level) => context.onLevel(level),
          onError: (message) => {
            if (!context.current() || this.failed) return;
            this.failed = true;
            context.onFirstError(message);
          },
        })
        .catch(() => undefined);
    };
    // A prefetching router queues and synthesizes ahead; otherwise one phrase after another.
    const started = context.tts.capabilities.prefetch ? step() : (this.chain = this.chain.then(step));
    this.steps.push(started);
  }

  /** Whether this reply may still be heard. */
  live(): boolean {
    return this.context.current() && !this.context.silenced();
  }

  async finished(): Promise<void> {
    await Promise.allSettled(this.steps);
  }
}
