// The dots at her top left, over the bubble's corner: each shows what it
// stands for, not only a colour whose meaning is in its hover text.
import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { defaultSettings, ICONS } from "../../core";
import { StatusDots } from "./StatusDots";

const awareness = (paused: boolean) => ({ active: !paused, paused, appName: "xterm", excluded: false });

describe("the status dots", () => {
  it.each([
    ["awareness on", { awareness: awareness(false), screen: null }, "Desktop awareness on (sees: xterm). Click to pause.", ICONS.eye],
    ["awareness paused", { awareness: awareness(true), screen: null }, "Desktop awareness paused. Click to resume.", ICONS.eyeOff],
    ["periodic screen context", { awareness: null, screen: { active: true, nextAt: null } }, "Screen context every 10 min", ICONS.camera],
  ])("%s shows its own picture", (_what, state, label, picture) => {
    render(<StatusDots settings={defaultSettings()} {...state} onToggleAwareness={() => undefined} />);
    const dot = screen.getByLabelText(label);
    expect([...dot.querySelectorAll("svg path")].map((p) => p.getAttribute("d"))).toEqual([picture]);
  });
});
