import { describe, expect, it } from "vitest";
import { Listeners } from "./controller-events";

interface Events {
  ping: (n: number) => unknown;
  other: () => void;
}

describe("Listeners", () => {
  it("calls every listener in the order added, and the unsubscribe removes only its own", () => {
    const events = new Listeners<Events>();
    const seen: string[] = [];
    const stopA = events.on("ping", (n) => seen.push(`a${n}`));
    const same = (n: number) => seen.push(`b${n}`);
    events.on("ping", same);
    const stopSecondB = events.on("ping", same);
    events.on("other", () => seen.push("other"));
    events.emit("ping", 1);
    stopA();
    stopSecondB();
    stopSecondB();
    events.emit("ping", 2);
    expect(seen).toEqual(["a1", "b1", "b1", "b2"]);
    expect(events.has("other")).toBe(true);
  });

  it("hands back what the listeners return, and a change made while calling counts from the next call", () => {
    const events = new Listeners<Events>();
    let stopSecond = () => undefined as void;
    events.on("ping", (n) => {
      stopSecond();
      events.on("ping", () => "late");
      return n * 2;
    });
    stopSecond = events.on("ping", (n) => n * 3);
    expect(events.emit("ping", 2)).toEqual([4, 6]);
    expect(events.emit("ping", 1)).toEqual([2, "late"]);
    expect(events.has("other")).toBe(false);
    expect(events.emit("other")).toEqual([]);
  });
});
