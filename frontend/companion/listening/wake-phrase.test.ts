import { describe, expect, it } from "vitest";
import { editDistance, isEchoOfReply, isWakeWord, matchWakePhrase, nearMissWakeWord, wakeWordOf } from "./wake-phrase";

const phrase = "Hi Mavo";

describe("wake phrase", () => {
  it("finds the wake word of a phrase", () => {
    expect(wakeWordOf("Hi Mavo")).toBe("mavo");
    expect(wakeWordOf("Hey, Jo!")).toBe("jo");
    expect(wakeWordOf("123")).toBe("mavo");
    expect(editDistance("mavo", "marvo")).toBe(1);
  });

  it.each([
    ["hey Mavo, what's the weather?", "what's the weather?"],
    ["So, hey Mavo: open my notes", "open my notes"],
    ["Mavo", ""],
    ["  ...Hi Mavos! Tell me a joke.”", "Tell me a joke."],
    ["Heymavo how are you", "how are you"],
    ["hi marvo what time is it", "what time is it"],
    ["hi mauvo what time is it", "what time is it"],
  ])("matches %j", (text, rest) => {
    expect(matchWakePhrase(text, { phrase })?.rest).toBe(rest);
  });

  it.each([
    "tell Mavo a story",
    "one two three hey Mavo",
    "hi there hello Mavo",
    "heymo",
    "Hi Mike",
  ])("does not match %j", (text) => {
    expect(matchWakePhrase(text, { phrase })).toBeNull();
  });

  it("keeps the full tidied text", () => {
    expect(matchWakePhrase("  “Hey Mavo, hi”", { phrase })).toEqual({ rest: "hi", full: "Hey Mavo, hi" });
  });

  it("follows the sensitivity, but short wake words match only exactly", () => {
    expect(isWakeWord("mavvoo", "mavo", "low")).toBe(false);
    expect(isWakeWord("mako", "mavo", "medium")).toBe(true);
    expect(isWakeWord("makko", "mavo", "medium")).toBe(false);
    expect(isWakeWord("makko", "mavo", "high")).toBe(true);
    expect(isWakeWord("jot", "jo", "high")).toBe(false);
    expect(isWakeWord("jos", "jos", "high")).toBe(false); // "jos" loses its s: too short
    expect(isWakeWord("bob", "bob", "low")).toBe(true);
    expect(isWakeWord("bop", "bob", "high")).toBe(false);
    expect(isWakeWord("heyzed", "zed", "high")).toBe(true);
    expect(isWakeWord("hizz", "zed", "high")).toBe(false);
  });

  it("notices a near miss within two edits", () => {
    expect(nearMissWakeWord("maybe later", { phrase })).toBeNull();
    expect(nearMissWakeWord("hi marbo what's up", { phrase })).toBe("marbo");
    expect(nearMissWakeWord("one two three four five mavo", { phrase })).toBeNull();
    expect(nearMissWakeWord("hi ma", { phrase })).toBeNull();
  });
});

describe("isEchoOfReply", () => {
  const reply = "The weather today is sunny with a light breeze from the west.";
  it.each([
    ["the weather today is sunny", true],
    ["sunny with a light breeze, what about tomorrow?", false],
    ["sunny breeze west today maybe", true],
    ["ok so", true],
    ["what is on my calendar", false],
  ])("%j", (heard, echo) => {
    expect(isEchoOfReply(heard, reply)).toBe(echo);
  });
});
