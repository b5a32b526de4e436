import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ChatController } from "../chat/controller";
import { createFakeHost, FakeEngine, FakeSpeech, turnResult } from "../testing/fakes";
import { createSpeechOutput, SPEECH_TEXT } from "./speech-output";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());
const settle = () => vi.advanceTimersByTimeAsync(0);

describe("the spoken reply", () => {
  it("hands each sentence to speech while the reply still streams, made speakable", async () => {
    const host = createFakeHost((s) => {
      s.voice.ttsEnabled = true;
      s.voice.speechChunking = "sentence";
    });
    const engine = new FakeEngine();
    const tts = new FakeSpeech();
    const controller = new ChatController(host, null, tts, { engine, speechText: SPEECH_TEXT });
    const done = controller.send("tell me");
    await settle();
    engine.turn.stream("Sure, here is **one** thing.");
    expect(tts.spoken).toEqual([]);
    engine.turn.stream("Sure, here is **one** thing. See [the page](https://example.org) [1]. And");
    expect(tts.spoken).toEqual(["Sure, here is one thing.", "See the page."]);
    tts.playNext();
    await settle();
    expect(controller.state).toMatchObject({ speaking: true, caption: "Sure, here is **one** thing.", busy: true });
    const visible = "Sure, here is **one** thing. See [the page](https://example.org) [1]. And the rest";
    engine.turn.stream(visible);
    engine.turn.finish(turnResult({ visible }));
    await settle();
    expect(tts.spoken.at(-1)).toBe("And the rest");
    tts.playNext();
    tts.playNext();
    await done;
  });

  it("uses the host's voices when it has them, the view's own otherwise", () => {
    const withVoices = createFakeHost();
    withVoices.voices = { voices: async () => [], synthesize: vi.fn(), cancel: vi.fn(), warmUp: vi.fn() };
    expect(createSpeechOutput(withVoices, () => withVoices.settings.get()).router.active.id).toBe("native");
    const preview = createFakeHost();
    expect(createSpeechOutput(preview, () => preview.settings.get()).router.active.id).toBe("web-speech");
  });
});
