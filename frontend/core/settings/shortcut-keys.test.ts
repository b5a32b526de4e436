import { describe, expect, it } from "vitest";
import { defaultSettings } from "./settings";
import { acceleratorKeys, acceleratorText, withShortcut } from "./shortcut-keys";

describe("shortcuts as the keys read", () => {
  it.each([
    ["CommandOrControl+Alt+K", ["Ctrl", "Alt", "K"]],
    ["cmdorctrl+Shift+Space", ["Ctrl", "Shift", "Space"]],
    ["CmdOrCtrl+Shift+K", ["Ctrl", "Shift", "K"]],
    ["Control+Plus", ["Ctrl", "Plus"]],
    ["Ctrl++", ["Ctrl", "+"]],
    ["Alt + /", ["Alt", "/"]],
    ["Alt+CommandOrControlKey", ["Alt", "CommandOrControlKey"]],
    ["Super+K", ["Super", "K"]],
    ["Alt+F9", ["Alt", "F9"]],
    ["", []],
    ["  ", []],
  ])("%j reads %j", (stored, keys) => {
    expect(acceleratorKeys(stored)).toEqual(keys);
    expect(acceleratorText(stored)).toBe(keys.join("+"));
  });

  it("names the user's keys after a label, and none once the shortcut is off", () => {
    const settings = defaultSettings();
    expect(withShortcut("Open chat", settings, "openChat")).toBe("Open chat (Ctrl+Alt+J)");
    settings.shortcuts.openChat = "Super+O";
    expect(withShortcut("Open chat", settings, "openChat")).toBe("Open chat (Super+O)");
    settings.shortcuts.openChat = "";
    expect(withShortcut("Open chat", settings, "openChat")).toBe("Open chat");
  });
});
