import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ChatState } from "../../core";
import { ChatStateStore, MAX_VISIBLE_MESSAGES } from "./state-store";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("ChatStateStore", () => {
  it("tells local listeners at once, the other window once per 66 ms, forced changes at once", () => {
    const sent: ChatState[] = [];
    const store = new ChatStateStore((state) => sent.push(state));
    const seen: string[] = [];
    store.subscribe((state) => seen.push(state.streaming));
    store.set({ streaming: "a" });
    store.set({ streaming: "ab" });
    expect(seen).toEqual(["a", "ab"]);
    expect(sent).toHaveLength(0);
    vi.advanceTimersByTime(66);
    expect(sent.map((s) => s.streaming)).toEqual(["ab"]);
    store.set({ streaming: "abc" });
    store.set({ busy: false }, true);
    expect(sent.map((s) => s.streaming)).toEqual(["ab", "abc"]);
    // The forced send took the pending one's place.
    vi.advanceTimersByTime(200);
    expect(sent).toHaveLength(2);
  });

  it("replaces the snapshot on every change and keeps the last 60 messages on append", () => {
    const store = new ChatStateStore(() => undefined);
    const before = store.state;
    for (let i = 0; i < 65; i++) store.set({ messages: store.append({ role: "user", content: String(i) }) }, true);
    expect(store.state).not.toBe(before);
    expect(store.state.messages).toHaveLength(MAX_VISIBLE_MESSAGES);
    expect(store.state.messages[0].content).toBe("5");
  });
});
