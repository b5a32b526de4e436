import { heardWakePhrase, logDiagnostic, type HostApi, type Settings } from "../../core";
import type { ChatController } from "../chat/controller";
import { SpeechRecognizer } from "../../core/stt";
import { HandsFreeListener, PushToTalk } from "../listening";
import type { HandsFreeDeps } from "../listening/hands-free";

export interface Listening {
  recognizer: SpeechRecognizer;
  pushToTalk: PushToTalk;
  handsFree: HandsFreeListener;
}

const micWanted = (settings: Settings) => heardWakePhrase(settings.voice) !== null;

const report = (what: string) => (error: unknown) =>
  logDiagnostic("voice", `${what}: ${error instanceof Error ? error.message : String(error)}`);

/** The speech recognizer shared by push-to-talk and the hands-free listener. */
export function createListening(host: HostApi, controller: ChatController, deps?: HandsFreeDeps): Listening {
  const settings = host.settings.get();
  const recognizer = new SpeechRecognizer(host, settings.voice.whisperModel);
  const pushToTalk = new PushToTalk(host, controller, recognizer);
  const handsFree = new HandsFreeListener(host, controller, recognizer, () => pushToTalk.recording, deps);
  // The chat state alone would refresh this too late for the first clip.
  pushToTalk.subscribe(() => handsFree.refreshPaused());
  if (micWanted(settings) && !settings.sleep.asleep && !settings.sleep.startAsleep) {
    void handsFree.setEnabled(true).catch(report("hands-free start"));
  }
  return { recognizer, pushToTalk, handsFree };
}

/** Restarts hands-free listening after a change of what it listens with. */
export function followListeningSettings(host: HostApi, handsFree: HandsFreeListener, asleep: () => boolean): () => void {
  let previous = host.settings.get().voice;
  return host.settings.subscribe((next) => {
    const before = previous;
    previous = next.voice;
    const keys = ["wakeWord", "whisperModel", "sttEngine", "micMuted", "micDeviceId"] as const;
    if (keys.every((key) => before[key] === next.voice[key])) return;
    // The host's model is let go as soon as nothing will transcribe with it.
    const hostModelUsed = (engine: string) => engine !== "off" && engine !== "whisper-local";
    if (hostModelUsed(before.sttEngine) && !hostModelUsed(next.voice.sttEngine)) {
      void host.speech?.unload().catch(report("speech model release"));
    }
    void (async () => {
      await handsFree.setEnabled(false);
      if (asleep()) await handsFree.setMode(micWanted(next) ? "wake-only" : "off");
      else if (micWanted(next)) await handsFree.setEnabled(true);
    })().catch(report("hands-free restart"));
  });
}
