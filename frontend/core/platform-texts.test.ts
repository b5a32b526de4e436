import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { PLATFORM_TEXTS } from "./platform-texts";
import { sourceLines } from "./testing/source-lines";

// Words that speak of another system as this one.
const FOREIGN = /\bWindows\b|\bMicrosoft\b|Credential Manager|Start menu/;
// "Windows" that are program names or the screen's windows, not the system.
const NOT_THE_SYSTEM = /Windows Terminal|Windows with titles/g;
// This machine is a computer: "PC" says Windows.
const PC = /\bPCs?\b/;

// Each text with stand-ins for what it is given.
const texts = Object.entries(PLATFORM_TEXTS).map(([key, text]): [string, string] => [
  key,
  typeof text === "function" ? (text as (...args: unknown[]) => string)("api.example.com", undefined) : text,
]);

describe("PLATFORM_TEXTS", () => {
  it.each(texts)("%s names no other system", (_key, text) => {
    expect(text).not.toMatch(FOREIGN);
    expect(text).not.toMatch(PC);
  });

  it.each([
    ["keySaved", "system keyring"],
    ["keyDeleted", "system keyring"],
    ["spokenReplies", "espeak-ng"],
    ["noVoices", "espeak-ng"],
    ["microphoneHint", "sound settings"],
    ["remindersPermission", "desktop notification"],
    ["deleteEverything", "system keyring"],
    ["machineCard", "This computer"],
  ] as const)("%s says what this system has: %s", (key, words) => {
    expect(texts.find(([k]) => k === key)?.[1]).toContain(words);
  });

  it("names the voice speaking instead, or espeak-ng's default", () => {
    expect(PLATFORM_TEXTS.missingVoice("Gone", "English (America)")).toBe(
      "The voice “Gone” isn't installed on this system, so Mavo is using English (America).",
    );
    expect(PLATFORM_TEXTS.missingVoice("Gone", undefined)).toBe(
      "The voice “Gone” isn't installed on this system, so Mavo is using espeak-ng's default voice.",
    );
  });
});

// Lines of the front end's code (tests and comments aside) that match.
const linesMatching = (pattern: RegExp): string[] =>
  sourceLines(join(__dirname, ".."), ["core", "companion", "panel"], /\.tsx?$/, (line) =>
    pattern.test(line.replace(NOT_THE_SYSTEM, "")),
  );

describe("the front end's texts", () => {
  it("leave naming the system to the table", () => {
    expect(linesMatching(FOREIGN)).toEqual([]);
  });

  it("give nothing of theirs another system's name, as a diagnostics line would show it", () => {
    expect(linesMatching(/(["'`])(?:windows|win32|win64|microsoft|wsapi)\1/i)).toEqual([]);
  });

  it("call this machine a computer, never a PC", () => {
    expect(linesMatching(PC)).toEqual([]);
  });

  it("name this computer only through the table", () => {
    const elsewhere = linesMatching(/\b(this|your) computer\b/i).filter((line) => !line.startsWith("core/platform-texts.ts:"));
    expect(elsewhere).toEqual([]);
  });
});
