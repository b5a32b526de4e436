import { act, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { Settings } from "../../../core";
import { panelFixture, renderPanel } from "../../testing";
import { scriptedPeer } from "../settings/common/testing";
import { OnboardingWizard } from "./OnboardingWizard";
import { ONBOARDING_STEPS, type StepId } from "./steps";

async function open(settings?: (s: Settings) => void) {
  const fixture = await panelFixture({ withDb: false, settings });
  const { script, transport } = scriptedPeer({ models: [] });
  fixture.host.transport = transport;
  const onFinish = vi.fn();
  const onClose = vi.fn();
  await renderPanel(<OnboardingWizard onFinish={onFinish} onClose={onClose} />, fixture);
  await act(async () => undefined);
  return { ...fixture, onFinish, onClose, script };
}

const reopened = (s: Settings) => void (s.onboardingComplete = true);
const stepButtons = () => [...document.querySelectorAll("ol.steps li button")].map((b) => b.textContent);

const press = (name: string | RegExp, scope: HTMLElement = document.body) =>
  act(async () => within(scope).getByRole("button", { name }).click());
const forward = () => within(document.querySelector(".onboarding-footer") as HTMLElement).getAllByRole("button")[1]!;
const counter = () => document.querySelector(".onboarding-footer .hint")!.textContent;

async function goTo(step: StepId) {
  const target = ONBOARDING_STEPS.findIndex((s) => s.id === step);
  for (let i = 0; i < target; i++) await act(async () => forward().click());
}

describe("the setup guide", () => {
  it("walks seven steps with a counter, marks the progress and never moves past either end", async () => {
    await open();
    expect(counter()).toBe("Step 1 of 7");
    expect((screen.getByRole("button", { name: "Back" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByRole("heading", { name: "Hi, I'm Mavo." })).toBeTruthy();
    const steps = () => [...document.querySelectorAll("ol.steps li")];
    expect(steps().map((li) => li.textContent)).toEqual(ONBOARDING_STEPS.map((s) => s.name));
    await goTo("privacy");
    expect(steps().map((li) => li.className)).toEqual(["done", "done", "done", "done", "done", "current", ""]);
    expect(steps()[5]!.getAttribute("aria-current")).toBe("step");
    await act(async () => forward().click());
    expect(counter()).toBe("Step 7 of 7");
    expect(forward().textContent).toBe("Meet Mavo");
    await press("Back");
    expect(counter()).toBe("Step 6 of 7");
  });

  it("starts on the local choice for Ollama; choosing cloud stores nothing and shows the cloud setup", async () => {
    const { host } = await open();
    await goTo("mode");
    const local = screen.getByRole("button", { name: /On this computer \(Ollama\)/ });
    expect(local.getAttribute("aria-pressed")).toBe("true");
    expect(local.className).toBe("choice selected");
    const before = JSON.stringify(host.settings.get());
    await press(/Cloud AI with your key/);
    expect(JSON.stringify(host.settings.get())).toBe(before);
    await act(async () => forward().click());
    expect(screen.getByRole("heading", { name: "Connect your cloud provider" })).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Cloud provider" })).toBeTruthy();
  });

  it("offers to skip the model step until a model is chosen, and says which model it will use", async () => {
    const { host } = await open();
    await goTo("ai");
    expect(screen.getByRole("heading", { name: "Connect Ollama and pick a model" })).toBeTruthy();
    expect(forward().textContent).toBe("Skip for now");
    expect(screen.queryByLabelText("Ollama address")).toBeNull();
    await act(() => host.settings.update((s) => void (s.ai.providers.ollama.model = "llama3.2:3b")));
    expect(forward().textContent).toBe("Continue");
    await goTo("done");
    expect(document.querySelector(".lead")!.textContent).toBe("I'll use llama3.2:3b via Ollama (local).");
  });

  it("offers Use Ollama on the local path while a cloud provider is active", async () => {
    const { host } = await open((s) => void (s.ai.provider = "openai"));
    await goTo("mode");
    expect(screen.getByRole("button", { name: /Cloud AI with your key/ }).getAttribute("aria-pressed")).toBe("true");
    await press(/On this computer \(Ollama\)/);
    await act(async () => forward().click());
    await press("Use Ollama");
    expect(host.settings.get().ai.provider).toBe("ollama");
    await waitFor(() => expect(screen.queryByRole("button", { name: "Use Ollama" })).toBeNull());
  });

  it("stores the privacy switches; a group switched off and on again is granted once", async () => {
    const { host } = await open((s) => {
      s.tools.granted = ["tasks"];
      s.memory.saveConversations = true;
      s.memory.enabled = true;
      s.screen.enabled = false;
    });
    await goTo("privacy");
    const task = screen.getByRole("switch", { name: /Task list/ });
    expect((task as HTMLInputElement).checked).toBe(true);
    await act(async () => task.click());
    expect(host.settings.get().tools.granted).toEqual([]);
    await act(async () => task.click());
    await act(async () => screen.getByRole("switch", { name: /Task list/ }).click());
    await act(async () => screen.getByRole("switch", { name: /Task list/ }).click());
    expect(host.settings.get().tools.granted).toEqual(["tasks"]);
    await act(async () => screen.getByRole("switch", { name: /Reminders/ }).click());
    await act(async () => screen.getByRole("switch", { name: /Save conversation history/ }).click());
    await act(async () => screen.getByRole("switch", { name: /Allow screenshots/ }).click());
    await act(async () => screen.getByRole("switch", { name: /memories you approve/ }).click());
    const s = host.settings.get();
    expect(s.tools.granted).toEqual(["tasks", "reminders"]);
    expect([s.memory.saveConversations, s.screen.enabled, s.memory.enabled]).toEqual([false, true, false]);
  });

  it("finishes without a model: saves the flag, shows the companion and hands over", async () => {
    const { host, onFinish } = await open();
    await goTo("done");
    expect(document.querySelector(".lead")!.textContent).toMatch(/^You haven't picked a model yet/);
    await press("Meet Mavo");
    expect(host.settings.get().onboardingComplete).toBe(true);
    expect(host.calls).toContain('show ["companion"]');
    expect(onFinish).toHaveBeenCalledTimes(1);
  });

  it("opened again, it can be left with its button or Escape, but not while a question is open", async () => {
    const { onClose } = await open(reopened);
    await press("Close guide");
    expect(onClose).toHaveBeenCalledTimes(1);
    await goTo("ai");
    await act(async () => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect(onClose).toHaveBeenCalledTimes(2);
    const dialog = document.createElement("dialog");
    dialog.setAttribute("open", "");
    document.body.append(dialog);
    await act(async () => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    dialog.remove();
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it("on a first run there is no way out but through its steps", async () => {
    const { onClose } = await open();
    expect(screen.queryByRole("button", { name: "Close guide" })).toBeNull();
    await act(async () => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect(onClose).not.toHaveBeenCalled();
  });

  it("steps already done can be gone back to by name", async () => {
    await open();
    await goTo("voice");
    expect(stepButtons()).toEqual(["Welcome", "Local or cloud", "Model"]);
    await press("Local or cloud", document.querySelector("ol.steps") as HTMLElement);
    expect(counter()).toBe("Step 2 of 7");
    expect(screen.getByRole("heading", { name: "Where should my thinking happen?" })).toBeTruthy();
  });

  it("a guide opened again offers every other step by name", async () => {
    await open(reopened);
    expect(stepButtons()).toEqual(ONBOARDING_STEPS.slice(1).map((s) => s.name));
    await press("Privacy", document.querySelector("ol.steps") as HTMLElement);
    expect(screen.getByRole("heading", { name: "Privacy & permissions" })).toBeTruthy();
  });

  it("opens each step at its top, however far the last one was scrolled", async () => {
    await open();
    await goTo("behavior");
    const body = document.querySelector(".onboarding-body") as HTMLElement;
    const frame = document.querySelector(".onboarding.wizard") as HTMLElement;
    body.scrollTop = 640;
    frame.scrollTop = 320;
    await act(async () => forward().click());
    expect(screen.getByRole("heading", { name: "Privacy & permissions" })).toBeTruthy();
    expect([body.scrollTop, frame.scrollTop]).toEqual([0, 0]);
  });

  it("stays on its last step with the host's sentence when the companion cannot be shown", async () => {
    const { host, onFinish } = await open();
    host.window.show = () => Promise.reject(new Error("The companion window is not available."));
    await goTo("done");
    await press("Meet Mavo");
    expect(host.settings.get().onboardingComplete).toBe(true);
    expect(onFinish).not.toHaveBeenCalled();
    expect(screen.getByText("The companion window is not available.")).toBeTruthy();
    expect(counter()).toBe("Step 7 of 7");
  });
});
