import { describe, expect, it } from "vitest";
import { dialogueStops, historyBudget, trimHistory, type HistoryEntry } from "./history";

const u = (content: string): HistoryEntry => ({ role: "user", content });
const a = (content: string): HistoryEntry => ({ role: "assistant", content });

describe("historyBudget", () => {
  it.each([
    [4096, 3000, 600, 9236],
    [512, 3000, 600, 2000],
  ])("context %d, prompt %d, reply %d → %d", (context, prompt, reply, budget) => {
    expect(historyBudget(context, prompt, reply)).toBe(budget);
  });
});

describe("trimHistory", () => {
  it("drops a leading assistant message so the history starts with the user", () => {
    expect(trimHistory([a("hi"), u("q"), a("r")], 1000)).toEqual([u("q"), a("r")]);
  });

  it("stops at the first message that does not fit, even if older ones would", () => {
    const history = [u("old"), a("x".repeat(500)), u("new"), a("answer")];
    // "new" + "answer" cost 19 + 22; the long message would pass 100.
    expect(trimHistory(history, 100)).toEqual([u("new"), a("answer")]);
    expect(trimHistory(history, 41)).toEqual([u("new"), a("answer")]);
    expect(trimHistory(history, 40)).toEqual([]);
    expect(trimHistory([], 100)).toEqual([]);
  });
});

describe("dialogueStops", () => {
  it.each([
    ["Mavo", "Mavo", ["\nUser:", "\nMavo:"]],
    ["", "  Asha  ", ["\nUser:", "\nMavo:", "\nAsha:"]],
    ["Pip", "User", ["\nUser:", "\nPip:"]],
    ["Pip", "", ["\nUser:", "\nPip:"]],
  ])("assistant %j, user %j", (assistant, user, stops) => {
    expect(dialogueStops(assistant, user)).toEqual(stops);
  });
});
