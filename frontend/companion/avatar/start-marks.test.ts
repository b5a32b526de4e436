import { afterEach, describe, expect, it } from "vitest";
import { markStart } from "./start-marks";

describe("markStart", () => {
  afterEach(() => performance.clearMarks());

  it("marks a step once per page, however often a stage is made again", () => {
    markStart("gl-context");
    const first = performance.getEntriesByName("mavo:gl-context")[0]!.startTime;
    markStart("gl-context");
    markStart("model-parsed");
    expect(performance.getEntriesByName("mavo:gl-context").map((m) => m.startTime)).toEqual([first]);
    expect(performance.getEntriesByName("mavo:model-parsed")).toHaveLength(1);
  });
});
