import { act, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EVENTS, type Settings } from "../../core";
import { createFakeHost, type FakeHost } from "../../core/testing";
import { PanelRoot } from "./PanelRoot";

const SHOT = { mimeType: "image/png", base64: "iVBORw0KGgo=", width: 4, height: 3 };

function onboarded(s: Settings) {
  s.onboardingComplete = true;
  s.screen.enabled = true;
  s.ai.providers.ollama.model = "llama3.2:3b";
}

// Sets the hash before the panel mounts, and lets its hashchange pass first.
async function setHash(hash: string) {
  window.location.hash = hash;
  await new Promise((r) => setTimeout(r, 20));
}

async function mount(patch: (s: Settings) => void = onboarded, shown: "companion"[] = []) {
  const capture = vi.fn(async () => SHOT);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  const host = createFakeHost({ settings: patch, capture, shown });
  render(<PanelRoot host={host} />);
  await act(async () => undefined);
  return { host, capture };
}

// Hash changes reach the page as events; give them and the views time to land.
const settle = () => act(() => new Promise((r) => setTimeout(r, 30)));

// A hash change made by the previous test may still be on its way.
beforeEach(() => setHash(""));
afterEach(() => setHash(""));

describe("the panel shell", () => {
  it("shows the AI page for #settings and marks it current", async () => {
    await setHash("settings");
    await mount();
    expect(await screen.findByRole("heading", { name: "AI & models", level: 1 })).toBeTruthy();
    expect(screen.getByRole("link", { name: "AI & models" }).getAttribute("aria-current")).toBe("page");
    expect(screen.getByRole("link", { name: "Chat" }).getAttribute("aria-current")).toBeNull();
  });

  it("shows the chat for a word that is no route", async () => {
    await setHash("nowhere");
    await mount();
    // The chat view loads lazily; under a busy test run that can take a while.
    expect(await screen.findByPlaceholderText(/Message Mavo…/)).toBeTruthy();
  });

  it("shows only the setup guide until onboarding is complete, whatever the route", async () => {
    await setHash("memory");
    await mount((s) => void (s.onboardingComplete = false));
    expect(await screen.findByRole("heading", { name: "Hi, I'm Mavo." })).toBeTruthy();
    expect(screen.queryByRole("navigation")).toBeNull();
  });

  it("finishing the setup guide completes onboarding, shows the companion and opens the chat", async () => {
    await setHash("onboarding");
    const { host } = await mount((s) => void (s.onboardingComplete = false));
    await screen.findByRole("heading", { name: "Hi, I'm Mavo." });
    for (let i = 0; i < 6; i++) {
      const forward = screen.getByText(/^(Continue|Skip for now)$/, { selector: "button" });
      await act(async () => forward.click());
    }
    expect(host.settings.get().onboardingComplete).toBe(false);
    await act(async () => screen.getByRole("button", { name: "Meet Mavo" }).click());
    await settle();
    expect(host.settings.get().onboardingComplete).toBe(true);
    expect(host.calls).toContain('show ["companion"]');
    expect(window.location.hash).toBe("#chat");
    expect(await screen.findByRole("navigation", { name: "Mavo" })).toBeTruthy();
  });

  it("captures only for a later capture request, not for the hash it was loaded with", async () => {
    await setHash("chat?capture=1");
    const { capture } = await mount();
    await settle();
    expect(capture).not.toHaveBeenCalled();
    await act(async () => {
      window.location.hash = "history?capture=1";
    });
    await settle();
    expect(await screen.findByText("Conversation history")).toBeTruthy();
    expect(capture).not.toHaveBeenCalled();
    await act(async () => {
      window.location.hash = "chat?capture=1";
    });
    await settle();
    expect(capture).toHaveBeenCalledTimes(1);
    expect(await screen.findByAltText("Screenshot to be sent with your next message")).toBeTruthy();
  });

  it("acts once on a navigate that changes the hash, and again on one that does not", async () => {
    await setHash("history");
    const { host, capture } = await mount();
    await act(async () => (host as FakeHost).deliver(EVENTS.navigate, "chat?capture=1"));
    await settle();
    expect(window.location.hash).toBe("#chat?capture=1");
    expect(capture).toHaveBeenCalledTimes(1);
    await act(async () => host.deliver(EVENTS.navigate, "chat?capture=1"));
    await settle();
    expect(capture).toHaveBeenCalledTimes(2);
    await act(async () => host.deliver(EVENTS.navigate, "settings"));
    await settle();
    expect(screen.getByRole("link", { name: "AI & models" }).getAttribute("aria-current")).toBe("page");
    expect(capture).toHaveBeenCalledTimes(2);
  });

  it("sidebar buttons show the companion and open the setup guide", async () => {
    const { host } = await mount();
    await act(async () => screen.getByRole("button", { name: "Show Mavo" }).click());
    expect(host.calls).toContain('show ["companion"]');
    await act(async () => screen.getByRole("button", { name: "Setup guide" }).click());
    await settle();
    expect(await screen.findByRole("heading", { name: "Hi, I'm Mavo." })).toBeTruthy();
  });

  it("'Hide Mavo' while she is shown hides her, then offers to show her again", async () => {
    const { host } = await mount(onboarded, ["companion"]);
    await act(async () => (await screen.findByRole("button", { name: "Hide Mavo" })).click());
    expect(host.calls).toContain('hide ["companion"]');
    await act(async () => (await screen.findByRole("button", { name: "Show Mavo" })).click());
    expect(host.calls).toContain('show ["companion"]');
    expect(await screen.findByRole("button", { name: "Hide Mavo" })).toBeTruthy();
  });

  it("the sidebar's button follows her window, whoever shows or hides it", async () => {
    const { host } = await mount(onboarded, ["companion"]);
    await screen.findByRole("button", { name: "Hide Mavo" });
    act(() => host.deliver(EVENTS.companionVisibility, false));
    expect(screen.getByRole("button", { name: "Show Mavo" })).toBeTruthy();
    act(() => host.deliver(EVENTS.companionVisibility, true));
    expect(screen.getByRole("button", { name: "Hide Mavo" })).toBeTruthy();
  });

  it("the setup guide opened from a page closes back to that page", async () => {
    await setHash("shortcuts");
    await mount();
    await screen.findByRole("heading", { name: "Keyboard shortcuts" });
    await act(async () => screen.getByRole("button", { name: "Setup guide" }).click());
    await settle();
    await act(async () => (await screen.findByRole("button", { name: "Close guide" })).click());
    await settle();
    expect(window.location.hash).toBe("#shortcuts");
    expect(await screen.findByRole("heading", { name: "Keyboard shortcuts" })).toBeTruthy();
  });
});

describe("the check-in pause", () => {
  it("clears a pause whose time has passed and unticks the tray", async () => {
    const { host } = await mount((s) => {
      onboarded(s);
      s.proactive.pausedUntil = Date.now() - 1000;
    });
    await waitFor(() => expect(host.settings.get().proactive.pausedUntil).toBeNull());
    await waitFor(() => expect(host.calls).toContain("syncTray [false]"));
  });

  it("keeps a pause that lies ahead until its time has come", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const until = Date.now() + 60_000;
      const { host } = await mount((s) => {
        onboarded(s);
        s.proactive.pausedUntil = until;
      });
      expect(host.settings.get().proactive.pausedUntil).toBe(until);
      expect(host.calls).not.toContain("syncTray [false]");
      await act(async () => void vi.advanceTimersByTime(61_000));
      await waitFor(() => expect(host.settings.get().proactive.pausedUntil).toBeNull());
      expect(host.calls).toContain("syncTray [false]");
    } finally {
      vi.useRealTimers();
    }
  });
});
