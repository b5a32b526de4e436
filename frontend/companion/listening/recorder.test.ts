import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeDevices as installDevices } from "../testing/fake-devices";
import { AudioRecorder } from "./recorder";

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

// The recorder's devices, with a media recorder of our own.
function fakeDevices() {
  vi.stubGlobal("MediaRecorder", FakeMediaRecorder);
  return installDevices();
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
