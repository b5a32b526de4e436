import { errorText, logDiagnostic, type HostApi } from "../../core";
import type { PushToTalkState } from "../services/types";
import type { ListeningChat, Recognizing } from "./chat-like";
import { micErrorText } from "./microphone";
import { AudioRecorder, type AudioRecorderLike } from "./recorder";
import { pagePath } from "../../core/pages";

/** One press starts recording, the next sends what was said as a chat message. */
export class PushToTalk {
  private current: PushToTalkState = { recording: false, level: 0, transcribing: false };
  private readonly listeners = new Set<(state: PushToTalkState) => void>();
  /** The press whose recorder is still opening; cleared by a cancel. */
  private starting: object | null = null;

  constructor(
    private readonly host: HostApi,
    private readonly chat: ListeningChat,
    private readonly recognizer: Recognizing,
    private readonly recorder: AudioRecorderLike = new AudioRecorder(),
  ) {}

  get recording(): boolean {
    return this.current.recording;
  }

  get state(): PushToTalkState {
    return this.current;
  }

  subscribe(listener: (state: PushToTalkState) => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  async toggle(): Promise<void> {
    const voice = this.host.settings.get().voice;
    if (voice.micMuted) {
      this.chat.say(`The microphone is turned off. Turn it on from my toolbar or ${pagePath("voice")}.`, false);
      return;
    }
    if (voice.sttEngine === "off" || !voice.sttDownloadConsent) {
      this.chat.say(`Speech input is off. You can turn it on in ${pagePath("voice")}.`, false);
      return;
    }
    // A press while the microphone opens belongs to the press that opens it.
    if (this.current.transcribing || this.starting) return;
    if (!this.current.recording) {
      const starting = (this.starting = {});
      this.chat.setMood("listening");
      try {
        await this.recorder.start((level) => this.publish({ level }), voice.micDeviceId || undefined);
        if (this.starting === starting) this.publish({ recording: true });
      } catch (error) {
        if (this.starting !== starting) return;
        this.chat.setMood("idle");
        this.chat.say(`I can't use the microphone: ${micErrorText(error)}`, false);
      } finally {
        if (this.starting === starting) this.starting = null;
      }
      return;
    }
    this.publish({ recording: false, transcribing: true, level: 0 });
    try {
      const samples = await this.recorder.stop();
      this.recognizer.setModel(this.host.settings.get().voice.whisperModel);
      const { text } = await this.recognizer.transcribe(samples, "en", { allowCloud: true });
      if (text) void this.chat.send(text).catch((error: unknown) => logDiagnostic("voice", `send failed: ${errorText(error)}`));
      else this.chat.say("I didn't catch that.", false);
    } catch (error) {
      this.chat.say(`Speech recognition failed: ${errorText(error)}`, false);
    } finally {
      this.publish({ transcribing: false });
      if (this.chat.state.mood === "listening") this.chat.setMood("idle");
    }
  }

  cancel(): void {
    this.starting = null;
    this.recorder.cancel();
    this.publish({ recording: false, level: 0 });
    this.chat.setMood("idle");
  }

  private publish(patch: Partial<PushToTalkState>): void {
    this.current = { ...this.current, ...patch };
    for (const listener of [...this.listeners]) listener(this.current);
  }
}
