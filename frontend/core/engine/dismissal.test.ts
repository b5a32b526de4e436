import { describe, expect, it } from "vitest";
import { EVERYDAY_MESSAGES } from "../testing";
import { isWholeDismissal } from "./dismissal";

describe("isWholeDismissal", () => {
  it.each([
    ["never mind", "Mavo", true],
    ["Never mind, Luna!", "Luna", true],
    ["Never mind, Luna!", "Mavo", false],
    ["hmm… no. forget it, thanks", "Mavo", true],
    ["don't bother", "Mavo", true],
    ["skip it for now", "Mavo", true],
    ["cancel my dentist appointment", "Mavo", false],
    ["nothing to eat after 8", "Mavo", false],
    ["no meetings before ten", "Mavo", false],
    ["forget it not: take the charger", "Mavo", false],
    ["", "Mavo", false],
  ])("%j (her name %s): %s", (text, name, expected) => {
    expect(isWholeDismissal(text, name)).toBe(expected);
  });

  it.each(EVERYDAY_MESSAGES)("an everyday message is no dismissal: %s", (text) => {
    expect(isWholeDismissal(text)).toBe(false);
  });
});
