import { afterEach, describe, expect, it, vi } from "vitest";
import { whenFirstShown } from "./when-shown";

let state: DocumentVisibilityState = "hidden";
const setVisibility = (next: DocumentVisibilityState) => {
  state = next;
  document.dispatchEvent(new Event("visibilitychange"));
};

describe("whenFirstShown", () => {
  const spy = vi.spyOn(document, "visibilityState", "get").mockImplementation(() => state);
  afterEach(() => {
    state = "hidden";
  });

  it("starts at once on a page already shown", () => {
    spy.mockImplementation(() => "visible");
    const start = vi.fn();
    whenFirstShown(start);
    expect(start).toHaveBeenCalledTimes(1);
    spy.mockImplementation(() => state);
  });

  it("waits while hidden, starts when first shown, and only once", () => {
    const start = vi.fn();
    whenFirstShown(start);
    setVisibility("hidden");
    expect(start).not.toHaveBeenCalled();
    setVisibility("visible");
    setVisibility("hidden");
    setVisibility("visible");
    expect(start).toHaveBeenCalledTimes(1);
  });

  it("never starts once unsubscribed", () => {
    const start = vi.fn();
    whenFirstShown(start)();
    setVisibility("visible");
    expect(start).not.toHaveBeenCalled();
  });
});
