import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EVENTS } from "../../core";
import { createFakeHost } from "../../core/testing";
import { createFakeStage } from "../testing/fake-stage";
import { SHAPE_INTERVAL_MS, WindowShapeReporter } from "./shape-reporter";

const root = () => document.body;
const sent = (calls: string[]) => calls.filter((c) => c.startsWith("setShape"));

describe("window shape reporter", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  async function started(shapeWanted: boolean, measure: () => number[]) {
    const host = createFakeHost({ label: "companion", shapeWanted });
    const reporter = new WindowShapeReporter(host, root, measure);
    const stop = await reporter.start();
    await vi.advanceTimersByTimeAsync(0);
    return { host, reporter, stop };
  }

  it("on a composited screen sends its first shape and nothing more", async () => {
    const { host, reporter } = await started(false, () => [0, 0, 10, 10]);
    await vi.advanceTimersByTimeAsync(10 * SHAPE_INTERVAL_MS);
    expect(sent(host.calls)).toEqual(["setShape [[0,0,10,10]]"]);
    expect(reporter.wanted).toBe(false);
  });

  it("without a compositor looks again a few times a second and sends only what changed", async () => {
    const shapes = [[0, 0, 10, 10], [0, 0, 10, 10], [0, 0, 10, 10], [5, 5, 10, 10], [5, 5, 10, 10]];
    let at = 0;
    const { host, reporter } = await started(true, () => shapes[Math.min(at++, shapes.length - 1)]);
    await vi.advanceTimersByTimeAsync(6 * SHAPE_INTERVAL_MS);
    expect(reporter.wanted).toBe(true);
    expect(sent(host.calls)).toEqual(["setShape [[0,0,10,10]]", "setShape [[5,5,10,10]]"]);
  });

  it("follows a compositor started and stopped, and then sends again at once", async () => {
    const { host, reporter } = await started(true, () => [0, 0, 10, 10]);
    host.deliver(EVENTS.windowShape, false);
    expect(reporter.wanted).toBe(false);
    await vi.advanceTimersByTimeAsync(4 * SHAPE_INTERVAL_MS);
    expect(sent(host.calls)).toHaveLength(1);
    host.deliver(EVENTS.windowShape, true);
    await vi.advanceTimersByTimeAsync(0);
    expect(reporter.wanted).toBe(true);
    expect(sent(host.calls)).toHaveLength(2);
  });

  it("keeps one call at a time and then sends the newest shape", async () => {
    const host = createFakeHost({ label: "companion" });
    const answers: (() => void)[] = [];
    host.window.setShape = vi.fn(
      (rects: number[]) => new Promise<{ wanted: boolean }>((resolve) => answers.push(() => resolve({ wanted: rects[0] === 0 }))),
    );
    let shape = [0, 0, 1, 1];
    const reporter = new WindowShapeReporter(host, root, () => shape);
    await reporter.start();
    shape = [1, 0, 1, 1];
    reporter.report();
    shape = [2, 0, 1, 1];
    reporter.report();
    expect(host.window.setShape).toHaveBeenCalledTimes(1);
    answers[0]();
    await vi.advanceTimersByTimeAsync(0);
    expect(vi.mocked(host.window.setShape).mock.calls.map(([rects]) => rects)).toEqual([
      [0, 0, 1, 1],
      [2, 0, 1, 1],
    ]);
  });

  it("sends the shape of a frame as soon as it is read, not at the next look", async () => {
    let shape = [0, 0, 10, 10];
    const { host, reporter } = await started(true, () => shape);
    const stage = createFakeStage();
    reporter.attach(stage);
    await vi.advanceTimersByTimeAsync(SHAPE_INTERVAL_MS);
    shape = [5, 5, 10, 10];
    for (const listener of stage.renderListeners) listener(document.createElement("canvas"));
    await vi.advanceTimersByTimeAsync(0);
    expect(sent(host.calls).at(-1)).toBe("setShape [[5,5,10,10]]");
  });

  it("asks a stage that draws only on request for a frame, and lets go of it", async () => {
    const { reporter, stop } = await started(true, () => []);
    const stage = createFakeStage();
    const detach = reporter.attach(stage);
    expect(stage.kick).toHaveBeenCalledTimes(1);
    expect(stage.renderListeners.size).toBe(1);
    detach();
    expect(stage.renderListeners.size).toBe(0);
    stop();
  });
});
