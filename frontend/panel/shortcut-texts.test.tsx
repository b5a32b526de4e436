// Every text of the panel that names a shortcut names the keys the settings
// give it now, and none for a shortcut the user turned off.
import { act, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, it } from "vitest";
import type { Settings, ShortcutName } from "../core";
import { OnboardingWizard } from "./views/onboarding/OnboardingWizard";
import { ONBOARDING_STEPS } from "./views/onboarding/steps";
import { AppearancePage } from "./views/settings/appearance/AppearancePage";
import { scriptedPeer } from "./views/settings/common/testing";
import { ScreenPage } from "./views/settings/screen/ScreenPage";
import { SleepCard } from "./views/settings/voice/SleepCard";
import { SpeechInputCard } from "./views/settings/voice/SpeechInputCard";
import { panelFixture, renderPanel } from "./testing";

const pageText = () => (document.body.textContent ?? "").replace(/\s+/g, " ");

async function show(ui: ReactNode, shortcuts: Partial<Settings["shortcuts"]>, trayIcon: boolean, steps = 0) {
  const fixture = await panelFixture({ withDb: false, trayIcon, settings: (s) => Object.assign(s.shortcuts, shortcuts) });
  fixture.host.transport = scriptedPeer({ models: [] }).transport;
  await renderPanel(ui, fixture);
  for (let i = 0; i < steps; i++) {
    await act(async () => (document.querySelectorAll(".onboarding-footer button")[1] as HTMLButtonElement).click());
  }
}

const lastStep = ONBOARDING_STEPS.length - 1;
const wizard = <OnboardingWizard onFinish={() => undefined} />;

// Where, which shortcut, whether a tray icon shows, and the text with the keys set to "Super+F8" and with the shortcut off.
const CASES: [string, ReactNode, number, ShortcutName, boolean, string, string][] = [
  ["the guide's last step", wizard, lastStep, "openChat", true, "Super+F8 opens chat · Ctrl+Alt+L click-through", "Ctrl+Alt+L click-through · Ctrl+Alt+K show/hide"],
  ["the guide's last step", wizard, lastStep, "toggleClickThrough", true, "opens chat · Super+F8 click-through · Ctrl+Alt+K", "Ctrl+Alt+J opens chat · Ctrl+Alt+K show/hide"],
  ["the guide's last step", wizard, lastStep, "toggleCompanion", true, "Super+F8 show/hide", "Ctrl+Alt+J opens chat · Ctrl+Alt+L click-through"],
  ["the guide's last step without a tray", wizard, lastStep, "openChat", false, "start Mavo again or press Super+F8.", "To come back to this window, start Mavo again."],
  ["the click-through switch", <AppearancePage />, 0, "toggleClickThrough", true, "Toggle with Super+F8 or the tray icon to move her.", "below. Toggle with the tray icon to move her."],
  ["the click-through switch without a tray", <AppearancePage />, 0, "toggleClickThrough", false, "Toggle with Super+F8 to move her.", "below. Turn it off here to move her."],
  ["the speech input card", <SpeechInputCard />, 0, "pushToTalk", true, "Push-to-talk with Super+F8 or the mic button", "Push-to-talk with the mic button"],
  ["the sleep card", <SleepCard />, 0, "toggleSleep", true, "Wake her by clicking her, the sun button or Super+F8.", "Wake her by clicking her, the sun button."],
  ["the screen help switch", <ScreenPage />, 0, "understandScreen", true, "Adds a camera button and the Super+F8 “Share my screen with Mavo” shortcut. One", "Adds a camera button. One"],
];

describe("texts that name a shortcut", () => {
  it.each(CASES)("%s: the keys as set, or none when off", async (_where, ui, steps, name, trayIcon, set, off) => {
    const defaults = new RegExp(`${defaultKeys(name)}(?!\\w)`);
    await show(ui, { [name]: "Super+F8" }, trayIcon, steps);
    expect(pageText()).toContain(set);
    expect(pageText()).not.toMatch(defaults);
    document.body.innerHTML = "";
    await show(ui, { [name]: "" }, trayIcon, steps);
    expect(pageText()).toContain(off);
    expect(pageText()).not.toMatch(defaults);
  });
});

function defaultKeys(name: ShortcutName): string {
  const keys: Record<ShortcutName, string> = {
    toggleSleep: "Ctrl\\+Alt\\+Z",
    toggleCompanion: "Ctrl\\+Alt\\+K",
    toggleClickThrough: "Ctrl\\+Alt\\+L",
    openChat: "Ctrl\\+Alt\\+J",
    callMavo: "Ctrl\\+Alt\\+Space",
    understandScreen: "Ctrl\\+Alt\\+S",
    pushToTalk: "Ctrl\\+Shift\\+Space",
  };
  return keys[name];
}
