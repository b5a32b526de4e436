import { errorText, heardWakePhrase, logDiagnostic, logNote, type HostApi } from "../../core";
import type { HandsFreeState } from "../services/types";
import type { ListeningChat, Recognizing } from "./chat-like";
import { MicStream, type MicStreamLike } from "./microphone";
import { isGarbageTranscript } from "../../core/stt";
import { VoiceActivityDetector } from "./vad";
import { isEchoOfReply, matchWakePhrase, nearMissWakeWord } from "./wake-phrase";
import { pagePath } from "../../core/pages";

export const FOLLOW_UP_MS = 45_000;
export const WAKE_CHECK_SAMPLES = 40_000;
const LONG_SPEECH_MS = 60_000;
const RECONNECT_MS = 1500;
const HEARD_MS = 3500;
const HICCUP_MS = 4000;
const HICCUP = "Speech recognition hiccup; still listening.";

export type ListeningMode = "normal" | "wake-only" | "off";

export interface HandsFreeDeps {
  createMic?: (onFrame: (samples: Float32Array) => void) => MicStreamLike;
  /** Calls back on every change of the system's media devices; returns the unsubscribe. */
  watchDevices?: (onChange: () => void) => () => void;
}

function watchMediaDevices(onChange: () => void): () => void {
  const devices = typeof navigator === "undefined" ? undefined : navigator.mediaDevices;
  if (!devices?.addEventListener) return () => undefined;
  devices.addEventListener("devicechange", onChange);
  return () => devices.removeEventListener("devicechange", onChange);
}

const quoteHeard = (text: string) => `Heard “${text.slice(0, 40)}”`;

/**
 * Listens all the time and acts on speech that starts with the wake phrase,
 * or on any speech in the follow-up window after a reply; speaking over the
 * companion pauses its voice (barge-in). Asleep, it waits for the wake phrase alone.
 */
export class HandsFreeListener {
  onWakePhrase: ((command: string) => void) | null = null;
  private current: HandsFreeState = {
    enabled: false,
    wakeOnly: false,
    conversing: false,
    transcribing: false,
    hearing: false,
    heard: "",
    error: "",
    device: null,
  };
  private readonly listeners = new Set<(state: HandsFreeState) => void>();
  private followUpUntil = 0;
  private enabling: Promise<void> | null = null;
  private working = false;
  private queued: Float32Array | null = null;
  private speakingSince = 0;
  private bargeIn = false;
  private mavoActive = false;
  private readonly mic: MicStreamLike;
  private readonly vad: VoiceActivityDetector;
  private followUpTimer: ReturnType<typeof setTimeout> | undefined;
  private heardTimer: ReturnType<typeof setTimeout> | undefined;
  private errorTimer: ReturnType<typeof setTimeout> | undefined;
  private reconnectTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly host: HostApi,
    private readonly chat: ListeningChat,
    private readonly recognizer: Recognizing,
    private readonly pushToTalkRecording: () => boolean,
    deps: HandsFreeDeps = {},
  ) {
    this.vad = new VoiceActivityDetector((samples) => void this.handleUtterance(samples));
    this.vad.onSpeechStart = () => {
      this.publish({ hearing: true });
      if (this.chat.state.speaking || this.chat.state.busy) {
        this.bargeIn = true;
        this.chat.pauseSpeech();
        this.vad.setEcho(false);
      }
    };
    this.vad.onDiscard = () => {
      this.publish({ hearing: false });
      this.endBargeIn(true);
    };
    this.mic = (deps.createMic ?? ((onFrame) => new MicStream(onFrame)))((frame) => this.vad.push(frame));
    this.mic.onLost = () => this.reconnect();
    (deps.watchDevices ?? watchMediaDevices)(() => this.reconnect());
    this.chat.subscribe((state) => this.chatChanged(state));
  }

  get state(): HandsFreeState {
    return this.current;
  }

  subscribe(listener: (state: HandsFreeState) => void): () => void {
    this.listeners.add(listener);
    listener(this.current);
    return () => void this.listeners.delete(listener);
  }

  /** Push-to-talk started or stopped: hands-free drops what the recorder takes. */
  refreshPaused(): void {
    this.mic.paused = this.pushToTalkRecording();
  }

  async setEnabled(on: boolean): Promise<void> {
    // One start at a time; turning off waits for a start under way, then undoes it.
    if (this.enabling) {
      if (on) return this.enabling;
      await this.enabling;
    }
    if (on === this.current.enabled) return;
    if (on) {
      this.enabling = this.enable().finally(() => (this.enabling = null));
      return this.enabling;
    }
    // A reopen still waiting would bring the microphone back after this.
    clearTimeout(this.reconnectTimer);
    this.mic.stop();
    this.vad.reset();
    this.publish({ enabled: false, conversing: false, error: "" });
  }

  private async enable(): Promise<void> {
    const voice = this.host.settings.get().voice;
    if (voice.micMuted) return this.publish({ error: "Microphone is turned off." });
    if (!voice.sttDownloadConsent) return this.publish({ error: `Download the speech model in ${pagePath("voice")} first.` });
    try {
      this.recognizer.setModel(voice.whisperModel);
      await this.recognizer.prepare(() => undefined);
      await this.mic.start(voice.micDeviceId);
      this.publish({ enabled: true, error: "", device: this.recognizer.device as HandsFreeState["device"] });
    } catch (error) {
      this.mic.stop();
      const reason = errorText(error);
      logDiagnostic("voice", `hands-free unavailable: ${reason}`);
      this.publish({ enabled: false, error: `Hands-free unavailable: ${reason}` });
      // Left on, the switch would claim she listens: it goes off, and she says why.
      if (voice.wakeWord) {
        const said = /[.!?…]$/.test(reason) ? reason : `${reason}.`;
        this.chat.say(`Hands-free is off: ${said} Turn it on again in ${pagePath("voice")} once that's sorted.`, false);
        await this.host.settings.update((s) => void (s.voice.wakeWord = false)).catch((failed: unknown) => {
          logDiagnostic("voice", `hands-free switch not turned off: ${errorText(failed)}`);
        });
      }
    }
  }

  async setMode(mode: ListeningMode): Promise<void> {
    const wakeOnly = mode === "wake-only";
    this.publish({ wakeOnly });
    if (mode === "off") return this.setEnabled(false);
    if (wakeOnly) {
      this.followUpUntil = 0;
      clearTimeout(this.followUpTimer);
      this.publish({ conversing: false });
    }
    await this.setEnabled(heardWakePhrase(this.host.settings.get().voice) !== null);
  }

  listenForCommand(): void {
    if (this.current.enabled && !this.current.wakeOnly) this.openFollowUp();
  }

  private chatChanged(state: { speaking: boolean; busy: boolean }): void {
    const now = Date.now();
    if (!state.speaking) this.speakingSince = 0;
    else if (!this.speakingSince) this.speakingSince = now;
    const long = this.speakingSince > 0 && now - this.speakingSince > LONG_SPEECH_MS;
    const wasActive = this.mavoActive;
    this.mavoActive = (state.busy || state.speaking) && !long;
    this.refreshPaused();
    if (!this.bargeIn) this.vad.setEcho(state.speaking && !long);
    if (wasActive && !this.mavoActive && this.current.enabled) this.openFollowUp();
  }

  private reconnect(): void {
    if (!this.current.enabled) return;
    logDiagnostic("voice", "microphone stopped; reconnecting");
    this.mic.stop();
    clearTimeout(this.reconnectTimer);
    this.reconnectTimer = setTimeout(() => {
      if (!this.current.enabled) return;
      this.mic.start("").catch((error: unknown) => {
        if (this.current.enabled) this.publish({ error: `Microphone unavailable: ${errorText(error)}` });
      });
    }, RECONNECT_MS);
  }

  private endBargeIn(resume: boolean): void {
    if (!this.bargeIn) return;
    this.bargeIn = false;
    if (resume) this.chat.resumeSpeech();
  }

  private openFollowUp(): void {
    this.followUpUntil = Date.now() + FOLLOW_UP_MS;
    this.publish({ conversing: true });
    clearTimeout(this.followUpTimer);
    this.followUpTimer = setTimeout(() => this.publish({ conversing: false }), FOLLOW_UP_MS);
  }

  private showHeard(line: string): void {
    this.publish({ heard: line });
    clearTimeout(this.heardTimer);
    this.heardTimer = setTimeout(() => this.publish({ heard: "" }), HEARD_MS);
  }

  private send(text: string, via: "voice" | "ambient"): void {
    void this.chat.send(text, null, { via }).catch((error: unknown) => logDiagnostic("voice", `send failed: ${errorText(error)}`));
  }

  private async handleUtterance(samples: Float32Array): Promise<void> {
    this.publish({ hearing: false });
    // Speech that reached the detector as hands-free was turned off is not for us.
    if (!this.current.enabled) return;
    if (this.mic.paused || this.pushToTalkRecording()) return;
    if (this.working) {
      this.queued = samples;
      return;
    }
    this.working = true;
    this.publish({ transcribing: true });
    const started = Date.now();
    const voice = this.host.settings.get().voice;
    const wake = { phrase: voice.wakePhrase, sensitivity: voice.wakeSensitivity };
    try {
      if (this.current.wakeOnly) {
        await this.wakeCheck(samples, wake);
        return;
      }
      const interrupting = this.bargeIn || this.mavoActive;
      const inWindow = Date.now() < this.followUpUntil;
      const { text } = await this.recognizer.transcribe(samples, "en", { allowCloud: interrupting || inWindow });
      if (!text || isGarbageTranscript(text) || (interrupting && isEchoOfReply(text, this.chat.currentReplyText))) {
        this.endBargeIn(true);
        return;
      }
      const ms = Date.now() - started;
      const heard = (this.recognizer.device === "cloud" ? "☁ " : "") + quoteHeard(text);
      const match = matchWakePhrase(text, wake);
      if (interrupting) {
        this.endBargeIn(false);
        this.showHeard(heard);
        logNote("voice", `interrupted Mavo (${ms} ms)`);
        this.openFollowUp();
        this.send(match ? match.full : text, match ? "voice" : "ambient");
        return;
      }
      if (!match && Date.now() >= this.followUpUntil) {
        if (nearMissWakeWord(text, wake)) {
          this.showHeard(`${quoteHeard(text)} — say “${voice.wakePhrase}”`);
          logNote("voice", `near miss (${ms} ms, ${this.recognizer.device ?? "?"}): "${text.slice(0, 80)}"`);
        }
        return;
      }
      this.showHeard(heard);
      if (match) {
        void this.host.window.show("companion").catch(() => undefined);
        this.chat.invoke({ greet: false });
        this.send(match.full, "voice");
      } else {
        this.openFollowUp();
        this.send(text, "ambient");
      }
    } catch (error) {
      this.endBargeIn(true);
      logDiagnostic("voice", `transcription failed: ${errorText(error)}`);
      this.publish({ error: HICCUP });
      clearTimeout(this.errorTimer);
      this.errorTimer = setTimeout(() => {
        if (this.current.error === HICCUP) this.publish({ error: "" });
      }, HICCUP_MS);
    } finally {
      this.working = false;
      this.publish({ transcribing: false, device: this.recognizer.device as HandsFreeState["device"] });
      const next = this.queued;
      this.queued = null;
      if (next) void this.handleUtterance(next);
    }
  }

  private async wakeCheck(samples: Float32Array, wake: { phrase: string; sensitivity: string }): Promise<void> {
    const head = await this.recognizer.transcribe(samples.slice(0, WAKE_CHECK_SAMPLES), "en", { allowCloud: false });
    const match = matchWakePhrase(head.text, wake);
    if (!match) return;
    let command = match.rest;
    if (samples.length > WAKE_CHECK_SAMPLES) {
      const whole = await this.recognizer.transcribe(samples, "en", { allowCloud: false });
      const full = matchWakePhrase(whole.text, wake);
      if (full) command = full.rest;
    }
    this.showHeard(`Heard “${wake.phrase}”`);
    this.onWakePhrase?.(command);
  }

  private publish(patch: Partial<HandsFreeState>): void {
    this.current = { ...this.current, ...patch };
    for (const listener of [...this.listeners]) listener(this.current);
  }
}
