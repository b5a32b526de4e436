import { describe, expect, it, vi } from "vitest";
import { NativeTtsEngine } from "./native-engine";
import { pickDefaultVoice } from "./pick-voice";
import { VoiceRouter } from "./voice-router";
import { NO_WEB_SPEECH, WebSpeechEngine, type SpeechSynthesisLike } from "./web-speech-engine";

const v = (name: string, language = "en-US") => ({ name, language });

describe("pickDefaultVoice", () => {
  it.each([
    ["English first within a pattern", [v("Aria Deutsch", "de-DE"), v("Microsoft Aria", "en-US")], "Microsoft Aria"],
    ["any language when no English voice has it", [v("Aria Deutsch", "de-DE"), v("David")], "Aria Deutsch"],
    ["the earlier pattern decides", [v("Zira"), v("Heera", "hi-IN")], "Heera"],
    ["at word starts only", [v("Bulgarian", "bg"), v("Hungarian", "hu")], undefined],
    ["case-insensitive, inside a longer name", [v("English - FEMALE voice")], "English - FEMALE voice"],
    ["nothing to pick", [], undefined],
  ])("%s", (_name, voices, expected) => {
    expect(pickDefaultVoice(voices)?.name).toBe(expected);
  });
});

function fakeSynthesis() {
  const spoken: SpeechSynthesisUtterance[] = [];
  const synthesis: SpeechSynthesisLike = {
    getVoices: () => [],
    speak: (u) => void spoken.push(u),
    cancel: vi.fn(),
    pause: vi.fn(),
    resume: vi.fn(),
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
  };
  const utter = (text: string) => ({ text }) as unknown as SpeechSynthesisUtterance;
  return { synthesis, spoken, utter };
}

describe("VoiceRouter", () => {
  const native = () => new NativeTtsEngine({ voices: async () => [], synthesize: vi.fn(), cancel: vi.fn(async () => undefined), warmUp: vi.fn() });

  it.each([
    ["system", true, true, "native"],
    ["webspeech", true, true, "web-speech"],
    ["webspeech", true, false, "native"], // no speech in the view: the host's voices speak
    ["system", false, true, "web-speech"], // no host voices (browser preview)
    ["webspeech", false, false, "web-speech"],
  ])("setting %s, host voices %s, web speech %s: %s speaks", (setting, hasNative, hasWeb, id) => {
    const web = new WebSpeechEngine(hasWeb ? fakeSynthesis().synthesis : null);
    const router = new VoiceRouter(hasNative ? native() : null, web, () => setting);
    expect(router.active.id).toBe(id);
    expect(router.capabilities.prefetch).toBe(id === "native");
  });

  it("stops both engines", () => {
    const { synthesis } = fakeSynthesis();
    const engine = native();
    const stop = vi.spyOn(engine, "stop");
    new VoiceRouter(engine, new WebSpeechEngine(synthesis), () => "system").stop();
    expect(stop).toHaveBeenCalled();
    expect(synthesis.cancel).toHaveBeenCalled();
  });
});

describe("WebSpeechEngine", () => {
  it("says in one sentence that the view has no speech synthesis", async () => {
    const errors: string[] = [];
    await new WebSpeechEngine(null).speak("Hello.", { onError: (m) => errors.push(m) });
    expect(errors).toEqual([NO_WEB_SPEECH]);
  });

  it("speaks an utterance and finishes once, on its end", async () => {
    const { synthesis, spoken, utter } = fakeSynthesis();
    const engine = new WebSpeechEngine(synthesis, utter);
    const levels: number[] = [];
    const done = engine.speak("Hello.", { language: "hi", rate: 1.5, onActivity: (l) => levels.push(l) });
    expect(engine.speaking).toBe(true);
    const u = spoken[0]!;
    expect([u.lang, u.rate]).toEqual(["hi-IN", 1.5]);
    u.onstart!({} as SpeechSynthesisEvent);
    u.onend!({} as SpeechSynthesisEvent);
    u.onend!({} as SpeechSynthesisEvent);
    await done;
    expect(levels).toEqual([0.7, 0]);
    expect(engine.speaking).toBe(false);
  });
});
