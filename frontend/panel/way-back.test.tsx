import { act, fireEvent, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { EVENTS } from "../core";
import { OnboardingWizard } from "./views/onboarding/OnboardingWizard";
import { ONBOARDING_STEPS } from "./views/onboarding/steps";
import { AppearancePage } from "./views/settings/appearance/AppearancePage";
import { AwarenessPage } from "./views/settings/awareness/AwarenessPage";
import { scriptedPeer } from "./views/settings/common/testing";
import { Sidebar } from "./shell/Sidebar";
import { panelFixture, renderPanel } from "./testing";
import { wayBackWithoutTray } from "./way-back";

// Any text that sends the user to a tray icon.
const TRAY_TEXT = /tray icon for more|or the tray|use the tray/i;
const pageText = () => document.body.textContent ?? "";

async function lastWizardStep(trayIcon: boolean) {
  const fixture = await panelFixture({ withDb: false, trayIcon });
  fixture.host.transport = scriptedPeer({ models: [] }).transport;
  await renderPanel(<OnboardingWizard onFinish={() => undefined} />, fixture);
  for (let i = 1; i < ONBOARDING_STEPS.length; i++) {
    await act(async () => (document.querySelectorAll(".onboarding-footer button")[1] as HTMLButtonElement).click());
  }
  expect(screen.getByRole("heading", { name: "All set!" })).toBeTruthy();
  return fixture;
}

describe("without a tray icon", () => {
  it("names no keys for a shortcut that is off", () => {
    expect(wayBackWithoutTray(" ")).toBe(
      "There's no tray icon on this desktop. To come back to this window, start Mavo again.",
    );
  });

  it("the setup guide's last step says how to come back instead of pointing at the tray", async () => {
    await lastWizardStep(false);
    expect(pageText()).not.toMatch(TRAY_TEXT);
    expect(pageText()).toContain("There's no tray icon on this desktop. To come back to this window, start Mavo again or press Ctrl+Alt+J.");
  });

  it("the setup guide's last step points at the tray icon where there is one", async () => {
    await lastWizardStep(true);
    expect(pageText()).toContain("Right-click the tray icon for more options.");
  });

  it("turning awareness on says how to pause it, with the tray only where there is one", async () => {
    for (const trayIcon of [false, true]) {
      const fixture = await panelFixture({ withDb: false, trayIcon });
      const view = await renderPanel(<AwarenessPage />, fixture);
      await act(async () => fireEvent.click(screen.getByRole("switch", { name: /Let Mavo see the active app/ })));
      expect(screen.getByText(/^An eye icon on Mavo shows when it’s on/).textContent).toBe(
        trayIcon ? "An eye icon on Mavo shows when it’s on. Click it, or use the tray, to pause." : "An eye icon on Mavo shows when it’s on. Click it to pause.",
      );
      view.unmount();
    }
  });

  it("the sidebar and the appearance page follow a tray host that ends and starts again", async () => {
    const fixture = await panelFixture({ withDb: false });
    fixture.host.settings.get().shortcuts.openChat = "CommandOrControl+Alt+O";
    await renderPanel(
      <>
        <Sidebar current="appearance" />
        <AppearancePage />
      </>,
      fixture,
    );
    expect(pageText()).toMatch(TRAY_TEXT);
    expect(screen.queryByTestId("no-tray")).toBeNull();
    act(() => fixture.host.deliver(EVENTS.trayIcon, false));
    expect(pageText()).not.toMatch(TRAY_TEXT);
    expect(screen.getByTestId("no-tray").textContent).toBe(
      "There's no tray icon on this desktop. To come back to this window, start Mavo again or press Ctrl+Alt+O.",
    );
    act(() => fixture.host.deliver(EVENTS.trayIcon, true));
    expect(screen.queryByTestId("no-tray")).toBeNull();
    expect(pageText()).toMatch(TRAY_TEXT);
  });
});
