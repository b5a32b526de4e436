import { afterEach, describe, expect, it, vi } from "vitest";
import { AudioRecorder } from "./recorder";

class FakeTrack {
  stopped = false;
  stop() {
    this.stopped = true;
  }
}

class FakeMediaRecorder extends EventTarget {
  state = "inactive";
  mimeType = "audio/webm";
  ondataavailable: ((event: { data: Blob }) => void) | null = null;
  start() {
    this.state = "recording";
  }
  stop() {
    this.state = "inactive";
    this.dispatchEvent(new Event("stop"));
  }
}

// Streams that arrive only when the test lets them.
function fakeDevices() {
  const opened: { track: FakeTrack; arrive(): void }[] = [];
  const devices = {
    getUserMedia: () =>
      new Promise<MediaStream>((resolve) => {
        const track = new FakeTrack();
        opened.push({ track, arrive: () => resolve({ getTracks: () => [track] } as unknown as MediaStream) });
      }),
  };
  Object.defineProperty(navigator, "mediaDevices", { value: devices, configurable: true });
  vi.stubGlobal("MediaRecorder", FakeMediaRecorder);
  return opened;
}

afterEach(() => {
  vi.unstubAllGlobals();
  Reflect.deleteProperty(navigator, "mediaDevices");
});

describe("AudioRecorder", () => {
  it("opens one stream for two starts while the device opens, and lets it go on stop", async () => {
    const opened = fakeDevices();
    const recorder = new AudioRecorder();
    const first = recorder.start();
    const second = recorder.start();
    opened.forEach((stream) => stream.arrive());
    await Promise.all([first, second]);
    expect(opened).toHaveLength(1);
    expect(recorder.recording).toBe(true);
    expect(await recorder.stop()).toHaveLength(0);
    expect(opened[0]!.track.stopped).toBe(true);
  });

  it("lets go of a stream that arrives after a cancel", async () => {
    const opened = fakeDevices();
    const recorder = new AudioRecorder();
    const started = recorder.start();
    recorder.cancel();
    opened[0]!.arrive();
    await started;
    expect(opened[0]!.track.stopped).toBe(true);
    expect(recorder.recording).toBe(false);
  });
});
