import { act, fireEvent, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { Settings } from "../../../../core";
import { panelFixture, renderPanel } from "../../../testing";
import { scriptedPeer, scriptedVault, type PeerScript } from "../common/testing";
import { AiPage } from "./AiPage";

async function open(settings?: (s: Settings) => void, up = true, peer: Partial<PeerScript> = {}) {
  const fixture = await panelFixture({ withDb: false, settings });
  fixture.host.transport = scriptedPeer({ models: [{ name: "llama3.2:3b" }], up, ...peer }).transport;
  fixture.host.secrets = scriptedVault().secrets;
  await renderPanel(<AiPage />, fixture);
  await act(async () => undefined);
  return fixture;
}

describe("the AI page", () => {
  it("shows the active provider, switches views without changing it, and switches back to local on request", async () => {
    const { host } = await open((s) => {
      s.ai.provider = "anthropic";
      s.ai.providers.anthropic.model = "";
    });
    expect(screen.getByText("Active: Anthropic Claude · no model selected").closest(".badge")!.className).toBe("badge warn");
    expect(screen.getByRole("heading", { name: "Cloud provider" })).toBeTruthy();
    expect(screen.getByRole("radio", { name: "Anthropic Claude" }).getAttribute("aria-checked")).toBe("true");
    await act(async () => screen.getByRole("button", { name: "Local (Ollama)" }).click());
    expect(host.settings.get().ai.provider).toBe("anthropic");
    expect(screen.getByRole("heading", { name: "Ollama" })).toBeTruthy();
    await act(async () => screen.getByRole("button", { name: "Switch Mavo to local AI" }).click());
    expect(host.settings.get().ai.provider).toBe("ollama");
    expect(await screen.findByText("Active: Ollama (local) · llama3.2:3b")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Switch Mavo to local AI" })).toBeNull();
  });

  it("shows the active provider's chip red while its last check found it not answering", async () => {
    await open((s) => void (s.ai.providers.ollama.model = "llama3.2:3b"), false);
    await screen.findByText("Not installed");
    expect(screen.getByText("Active: Ollama (local) · llama3.2:3b").closest(".badge")!.className).toBe("badge err");
  });

  it("with the selected model missing from Ollama, the chip says so and a test says to pick one here", async () => {
    await open((s) => void (s.ai.providers.ollama.model = "llama3.2:3b"), true, { models: [], chatNeedsModel: true });
    await screen.findByText(/^No models yet/);
    const chip = screen.getByText("Active: Ollama (local) · llama3.2:3b (not installed)").closest(".badge")!;
    expect(chip.className).toBe("badge warn");
    await act(async () => screen.getByRole("button", { name: "Test llama3.2:3b" }).click());
    expect(await screen.findByText("The model “llama3.2:3b” isn't available. Pick another one on this page.")).toBeTruthy();
  });

  it("stores the reply style", async () => {
    const { host } = await open();
    fireEvent.change(screen.getByLabelText("Creativity"), { target: { value: "0.35" } });
    fireEvent.change(screen.getByLabelText("Longest reply"), { target: { value: "650" } });
    await act(async () => undefined);
    expect(host.settings.get().ai.temperature).toBe(0.35);
    expect(host.settings.get().ai.maxReplyTokens).toBe(650);
    expect(screen.getByText("0.35")).toBeTruthy();
    expect(screen.getByText("650 tokens")).toBeTruthy();
  });
});
