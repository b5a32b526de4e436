import { act, fireEvent, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { ForegroundApp, Settings } from "../../../../core";
import { panelFixture, renderPanel } from "../../../testing";
import { AwarenessPage } from "./AwarenessPage";
import { privateAppName } from "./private-apps";

async function page(arrange?: (s: Settings) => void, kind: "desktop" | "browser" = "desktop") {
  const fixture = await panelFixture({ withDb: false, kind, settings: arrange });
  const handlers = new Set<(app: ForegroundApp) => void>();
  fixture.host.awareness.onForeground = async (handler) => {
    handlers.add(handler);
    return () => void handlers.delete(handler);
  };
  await renderPanel(<AwarenessPage />, fixture);
  const foreground = (record: Partial<ForegroundApp>) =>
    act(async () => {
      for (const h of [...handlers])
        h({ exe: "", title: "", pid: 1, excluded: false, at: Date.now(), name: record.exe ?? "", nameFrom: "exe", ...record });
    });
  return { fixture, handlers, foreground, settings: () => fixture.host.settings.get() };
}

const live = () => screen.getByText("What Mavo sees right now:").parentElement!.textContent;

describe("private app names", () => {
  it.each([
    ["signal-desktop", "signal-desktop"],
    ["  WhatsApp ", "whatsapp"],
    ["soffice.bin", "soffice.bin"],
    ["Signal.EXE", "signal.exe"],
    ["   ", null],
  ])("%j is stored as %j", (typed, stored) => expect(privateAppName(typed)).toBe(stored));
});

describe("awareness page", () => {
  it("turning awareness on asks (naming titles), clears the pause; turning it off asks nothing", async () => {
    const { settings } = await page((s) => void (s.awareness.paused = true));
    const sw = () => screen.getByRole("switch", { name: /Let Mavo see the active app/ });
    await act(async () => fireEvent.click(sw()));
    expect(screen.getByText(/^Mavo will know the name of the app in front and its window title, and how long/)).toBeTruthy();
    await act(async () => screen.getByRole("button", { name: "Turn on" }).click());
    expect(settings().awareness).toMatchObject({ enabled: true, paused: false });
    await act(async () => fireEvent.click(screen.getByRole("switch", { name: /Paused/ })));
    await act(async () => fireEvent.click(sw()));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(settings().awareness).toMatchObject({ enabled: false, paused: false });
    await act(async () => fireEvent.click(sw()));
    expect(screen.getByRole("heading", { name: "Let Mavo see which app you’re using?" })).toBeTruthy();
  });

  it("the question says data leaves only with an AI off this computer", async () => {
    await page();
    await act(async () => fireEvent.click(screen.getByRole("switch", { name: /Let Mavo see the active app/ })));
    expect(screen.getByText(/Nothing is sent anywhere unless you chat with an AI that isn’t on this computer/)).toBeTruthy();
  });

  it("the live view follows foreground records, hides private ones and offers to make an app private", async () => {
    const { foreground, settings } = await page((s) => void (s.awareness.enabled = true));
    expect(live()).toBe("What Mavo sees right now: switch to another app to see it here");
    await foreground({ exe: "Code.exe", title: "<b>notes.md</b>" });
    expect(live()).toBe("What Mavo sees right now: VS Code (code editor) — “<b>notes.md</b>”");
    await act(async () => screen.getByRole("button", { name: "Make VS Code private" }).click());
    expect(settings().awareness.excludedApps).toEqual(["code.exe"]);
    // A program an interpreter runs is shown, and made private, by its window's name.
    await foreground({ exe: "python3", name: "Terminator", nameFrom: "windowClass", title: "~/src" });
    expect(live()).toBe("What Mavo sees right now: Terminator (terminal) — “~/src”");
    await act(async () => screen.getByRole("button", { name: "Make Terminator private" }).click());
    expect(settings().awareness.excludedApps).toEqual(["code.exe", "terminator"]);
    await foreground({ exe: "keepass.exe", title: "", excluded: true });
    expect(live()).toBe("What Mavo sees right now: a private app (details hidden)");
    expect(screen.queryByRole("button", { name: /^Make / })).toBeNull();
  });

  it("paused, it listens to nothing and says so", async () => {
    const { handlers } = await page((s) => {
      s.awareness.enabled = true;
      s.awareness.paused = true;
    });
    expect(handlers.size).toBe(0);
    expect(live()).toBe("What Mavo sees right now: nothing (paused)");
    expect(screen.getByText("Paused", { selector: ".badge" })).toBeTruthy();
    // The pause says what it does in the user's words, not how it is built.
    expect(screen.getByText(/no longer watches which app is in front/)).toBeTruthy();
    expect(document.body.textContent).not.toMatch(/hook/i);
  });

  it("the private-apps form stores names as typed, once, and its example names a Linux program", async () => {
    const { settings } = await page();
    const input = screen.getByLabelText("App to keep private");
    expect(input.getAttribute("placeholder")).toBe("App file name, e.g. signal-desktop or whatsapp");
    for (const typed of ["signal-desktop", "Signal-Desktop", "signal-desktop.exe"]) {
      fireEvent.change(input, { target: { value: typed } });
      await act(async () => fireEvent.submit(input.closest("form")!));
    }
    expect(settings().awareness.excludedApps).toEqual(["signal-desktop"]);
    expect((input as HTMLInputElement).value).toBe("");
    await act(async () => screen.getByRole("button", { name: "Remove" }).click());
    expect(settings().awareness.excludedApps).toEqual([]);
  });

  it("outside the desktop app the status says it is unavailable", async () => {
    await page(undefined, "browser");
    expect(screen.getByText(/only available in the desktop app/)).toBeTruthy();
  });
});
