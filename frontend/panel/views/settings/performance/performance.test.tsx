import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { recordMetrics, type Settings } from "../../../../core";
import { panelFixture, renderPanel } from "../../../testing";
import { PerformancePage } from "./PerformancePage";

async function page(arrange?: (s: Settings) => void) {
  const fixture = await panelFixture({ withDb: false, settings: arrange });
  await renderPanel(<PerformancePage />, fixture);
  const flip = (label: string) => act(async () => fireEvent.click(screen.getByRole("switch", { name: label })));
  return { settings: () => fixture.host.settings.get(), flip };
}

describe("feature switches", () => {
  it("check-ins off from scheduled goes to reactive, and on again to gentle", async () => {
    const { settings, flip } = await page((s) => void (s.proactive.mode = "scheduled"));
    expect((screen.getByRole("switch", { name: "Check-ins" }) as HTMLInputElement).checked).toBe(true);
    await flip("Check-ins");
    expect(settings().proactive.mode).toBe("reactive");
    await flip("Check-ins");
    expect(settings().proactive.mode).toBe("gentle");
  });

  it.each(["off", "reactive", "focus"])("check-ins show off in mode %s", async (mode) => {
    await page((s) => void (s.proactive.mode = mode));
    expect((screen.getByRole("switch", { name: "Check-ins" }) as HTMLInputElement).checked).toBe(false);
  });

  it("speech input stays locked until the download was agreed to", async () => {
    const { settings, flip } = await page();
    const sw = screen.getByRole("switch", { name: "Speech input" }) as HTMLInputElement;
    expect(sw.disabled).toBe(true);
    await flip("Speech input");
    expect(settings().voice.sttEngine).toBe("off");
  });

  it("speech input after consent, animation, voice and screen switch their settings", async () => {
    const { settings, flip } = await page((s) => void (s.voice.sttDownloadConsent = true));
    await flip("Speech input");
    await flip("Animation");
    await flip("Voice replies");
    await flip("Screen help");
    expect(settings().voice.sttEngine).toBe("whisper-native");
    expect(settings().companion.animation).toBe("off");
    expect(settings().voice.ttsEnabled).toBe(true);
    expect(settings().screen.enabled).toBe(true);
    await flip("Animation");
    expect(settings().companion.animation).toBe("full");
  });

  it("the mode shows its fixed frame rates", async () => {
    const { settings } = await page();
    expect(screen.getByText("Idle frame rate: 20 fps · while talking: 30 fps.")).toBeTruthy();
    await act(async () => screen.getByRole("button", { name: "Battery saver" }).click());
    expect(settings().companion.performance).toBe("battery");
    expect(screen.getByText("Idle frame rate: 12 fps · while talking: 20 fps.")).toBeTruthy();
  });
});

describe("the graphics renderer", () => {
  afterEach(() => localStorage.clear());

  it.each([
    [{}, "Shown once Mavo has drawn her character."],
    [{ avatarRenderer: "AMD Radeon RX 6600", avatarSoftware: false }, "AMD Radeon RX 6600."],
    [
      { avatarRenderer: "llvmpipe (LLVM 15.0.6, 256 bits)", avatarSoftware: true },
      "llvmpipe (LLVM 15.0.6, 256 bits), in software: on this renderer Mavo draws her without smoothed edges, and only the frames in which she moves.",
    ],
  ])("as the companion found it (%o)", async (metrics, text) => {
    recordMetrics(metrics);
    await page();
    expect(screen.getByText(text)).toBeTruthy();
  });
});
