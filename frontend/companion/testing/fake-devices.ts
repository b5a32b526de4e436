// Microphone devices for tests: each stream arrives only when the test lets it.

export class FakeTrack {
  stopped = false;
  addEventListener() {}
  stop() {
    this.stopped = true;
  }
}

export interface OpenedStream {
  track: FakeTrack;
  arrive(): void;
}

/** Installs the devices as `navigator.mediaDevices`; returns the streams asked for, in order. */
export function fakeDevices(): OpenedStream[] {
  const opened: OpenedStream[] = [];
  const devices = {
    getUserMedia: () =>
      new Promise<MediaStream>((resolve) => {
        const track = new FakeTrack();
        const stream = { getTracks: () => [track], getAudioTracks: () => [track] } as unknown as MediaStream;
        opened.push({ track, arrive: () => resolve(stream) });
      }),
  };
  Object.defineProperty(navigator, "mediaDevices", { value: devices, configurable: true });
  return opened;
}
