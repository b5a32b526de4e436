import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { defaultSettings } from "../../core";
import { SleepLetters } from "./SleepLetters";

describe("SleepLetters", () => {
  it.each([
    ["the wake phrase on", { wakeWord: true, micMuted: false }, /Say Hey Buddy, click her/],
    ["the wake phrase off", { wakeWord: false, micMuted: false }, /^Mavo is asleep\. Click her or send a message/],
    ["the microphone muted", { wakeWord: true, micMuted: true }, /^Mavo is asleep\. Click her or send a message/],
  ])("names only what wakes her with %s", (_name, voice, label) => {
    const settings = defaultSettings();
    Object.assign(settings.voice, voice, { wakePhrase: "Hey Buddy" });
    render(<SleepLetters settings={settings} />);
    expect(screen.getByRole("img").getAttribute("aria-label")).toMatch(label);
  });
});
