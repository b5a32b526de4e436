import { describe, expect, it } from "vitest";
import { VoiceActivityDetector } from "./vad";

const FRAME = 1365; // about 85 ms at 16 kHz
const frame = (rms: number) => new Float32Array(FRAME).fill(rms);

function detector() {
  const events: string[] = [];
  const utterances: Float32Array[] = [];
  const vad = new VoiceActivityDetector((samples) => {
    events.push("utterance");
    utterances.push(samples);
  });
  vad.onSpeechStart = () => events.push("start");
  vad.onDiscard = () => events.push("discard");
  const feed = (rms: number, count: number) => {
    for (let i = 0; i < count; i++) vad.push(frame(rms));
  };
  return { vad, events, utterances, feed };
}

describe("VoiceActivityDetector", () => {
  it("ignores a steady hum and single loud frames", () => {
    const { events, feed } = detector();
    feed(0.011, 200);
    for (let i = 0; i < 10; i++) {
      feed(0.3, 1);
      feed(0.001, 3);
    }
    expect(events).toEqual([]);
  });

  it("starts on two loud frames and keeps up to four frames from before", () => {
    const { events, utterances, feed } = detector();
    feed(0.001, 10);
    feed(0.2, 6);
    expect(events).toEqual(["start"]);
    feed(0.001, 12); // 12 × 85 ms of silence ends it
    expect(events).toEqual(["start", "utterance"]);
    // The pre-roll holds the two loud frames and two quiet ones before them;
    // then the other four loud frames and the 12 silent ones that end it.
    expect(utterances[0].length).toBe((2 + 6 + 12) * FRAME);
  });

  it("discards speech of less than 300 ms", () => {
    const { events, feed } = detector();
    feed(0.001, 5);
    feed(0.2, 3); // start on the second; 2 frames voiced = 170 ms
    feed(0.001, 12);
    expect(events).toEqual(["start", "discard"]);
  });

  it("cuts speech that never pauses after 20 s", () => {
    const { utterances, feed } = detector();
    feed(0.2, 300);
    expect(utterances).toHaveLength(1);
    expect(utterances[0].length).toBeGreaterThanOrEqual(320_000);
    expect(utterances[0].length).toBeLessThan(320_000 + FRAME);
  });

  it("learns the echo level for six frames, then needs three loud frames above it", () => {
    const { vad, events, feed } = detector();
    vad.setEcho(true);
    feed(0.05, 6); // warm-up: the companion's voice in the room
    expect(events).toEqual([]);
    expect(vad.echoLevel).toBeCloseTo(0.05);
    feed(0.1, 5); // below 2.5 × the echo level
    expect(events).toEqual([]);
    feed(0.3, 2);
    expect(events).toEqual([]);
    feed(0.3, 1);
    expect(events).toEqual(["start"]);
    vad.setEcho(false);
    expect(vad.echoLevel).toBe(0);
  });
});
