import { describe, expect, it } from "vitest";
import { NAV_GROUPS, PANEL_ROUTES, readRoute } from "./routes";

describe("readRoute", () => {
  it.each([
    ["", "chat", false],
    ["#", "chat", false],
    ["#history", "history", false],
    ["#settings", "ai", false],
    ["#settings?capture=1", "ai", true],
    ["#chat?capture=1", "chat", true],
    ["chat?capture=1", "chat", true],
    ["#history?capture=1", "history", true],
    ["#chat?x=1?capture=1", "chat", false],
    ["#nowhere", "chat", false],
    ["#onboarding", "onboarding", false],
    ["#?capture=1", "chat", true],
  ])("%s is %s (capture %s)", (hash, route, capture) => {
    expect(readRoute(hash)).toEqual({ route, capture });
  });
});

describe("the route table", () => {
  it("lists the groups and items in sidebar order and knows onboarding", () => {
    expect(NAV_GROUPS.map((g) => [g.label, g.items.map((i) => i.label)])).toEqual([
      ["Mavo", ["Chat", "History", "Memory", "Tasks & reminders"]],
      [
        "Settings",
        [
          "AI & models",
          "Voice & language",
          "Web search",
          "Personality & check-ins",
          "Avatar & window",
          "Desktop awareness",
          "Screen help",
          "Actions & permissions",
          "Performance",
          "Shortcuts",
          "About & diagnostics",
        ],
      ],
    ]);
    expect(PANEL_ROUTES.size).toBe(16);
    expect(PANEL_ROUTES.has("onboarding")).toBe(true);
    expect(PANEL_ROUTES.has("settings")).toBe(false);
  });
});
