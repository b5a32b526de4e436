import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeDevices } from "../testing/fake-devices";
import { micErrorText, MicStream } from "./microphone";

class FakeAudioContext {
  static made = 0;
  state = "running";
  sampleRate = 16_000;
  destination = {};
  constructor() {
    FakeAudioContext.made++;
  }
  createMediaStreamSource() {
    return { connect() {} };
  }
  createScriptProcessor() {
    return { connect() {}, disconnect() {}, onaudioprocess: null };
  }
  async resume() {}
  async close() {}
}

afterEach(() => {
  vi.unstubAllGlobals();
  Reflect.deleteProperty(navigator, "mediaDevices");
  FakeAudioContext.made = 0;
});

describe("MicStream", () => {
  it("lets a stream go that arrives after a stop, and a start after the stop opens anew", async () => {
    const opened = fakeDevices();
    vi.stubGlobal("AudioContext", FakeAudioContext);
    const mic = new MicStream(() => undefined);
    const first = mic.start("usb-mic");
    mic.stop();
    const second = mic.start("");
    expect(opened).toHaveLength(2);
    opened[0]!.arrive();
    await first;
    expect(opened[0]!.track.stopped).toBe(true);
    expect(mic.active).toBe(false);
    expect(FakeAudioContext.made).toBe(0);
    opened[1]!.arrive();
    await second;
    expect(mic.active).toBe(true);
    expect(opened[1]!.track.stopped).toBe(false);
    mic.stop();
    expect(opened[1]!.track.stopped).toBe(true);
  });
});

describe("micErrorText", () => {
  it.each(["NotAllowedError", "SecurityError"])("a blocked microphone (%s) points at this system's settings", (name) => {
    expect(micErrorText(Object.assign(new Error("raw"), { name }))).toBe(
      "Microphone access is blocked. Allow it in the system's privacy settings, and check the input device in the sound settings.",
    );
  });
});
