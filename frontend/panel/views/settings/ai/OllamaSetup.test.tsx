import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Settings, SystemInfo } from "../../../../core";
import { panelFixture, renderPanel } from "../../../testing";
import { scriptedPeer, type PeerScript } from "../common/testing";
import { OllamaSetup } from "./OllamaSetup";

const GIB = 1024 ** 3;
const INFO: SystemInfo = {
  totalMemoryBytes: 16 * GIB,
  availableMemoryBytes: 6 * GIB,
  cpuCount: 8,
  gpus: [],
  os: "Debian GNU/Linux 12",
  appVersion: "0.2.0",
};

async function open(
  peer: Partial<PeerScript> = {},
  options: {
    settings?: (s: Settings) => void;
    compact?: boolean;
    startOllama?: (peer: PeerScript) => Promise<boolean>;
    hasOllama?: () => Promise<boolean>;
  } = {},
) {
  const fixture = await panelFixture({ withDb: false, settings: options.settings });
  const { script, transport } = scriptedPeer(peer);
  fixture.host.transport = transport;
  fixture.host.system.info = async () => INFO;
  const startOllama = vi.fn(async () => (options.startOllama ? options.startOllama(script) : true));
  fixture.host.system.startOllama = startOllama;
  fixture.host.system.hasOllama = options.hasOllama ?? (async () => true);
  await renderPanel(<OllamaSetup compact={options.compact} />, fixture);
  await act(async () => undefined);
  return { ...fixture, script, startOllama };
}

const model = (host: { settings: { get(): Settings } }) => host.settings.get().ai.providers.ollama.model;
const card = (title: string) => screen.getByRole("heading", { name: title }).closest("section")!;
const press = (name: string | RegExp, scope: HTMLElement = document.body) =>
  act(async () => within(scope).getByRole("button", { name }).click());
const answerDialog = (label: string) => press(label, document.querySelector("dialog")! as HTMLElement);
const paths = (script: PeerScript) => script.requests.map((r) => `${r.method} ${new URL(r.url).pathname}`);

afterEach(() => vi.useRealTimers());

describe("Ollama setup", () => {
  it("lists the models, selects the recommended one and flags weak and loaded ones", async () => {
    const { host } = await open({
      models: [
        { name: "tinyllama", size: 600_000_000 },
        { name: "llama3.2:3b-instruct-q4_K_M", size: 2_019_393_189, details: { parameter_size: "3.2B", quantization_level: "Q4_K_M", family: "llama" } },
      ],
      running: [{ name: "llama3.2:3b-instruct-q4_K_M", size: 200, size_vram: 50 }],
    });
    await waitFor(() => expect(model(host)).toBe("llama3.2:3b-instruct-q4_K_M"));
    expect(screen.getByText("Ollama 0.9.0 is running")).toBeTruthy();
    const row = screen.getByText("tinyllama").closest("tr")!;
    expect(within(row).getByText(/Too small for conversation/)).toBeTruthy();
    const chosen = screen.getByText("llama3.2:3b-instruct-q4_K_M", { selector: "strong" }).closest("tr")!;
    expect(within(chosen).getByText("Loaded · 25% GPU / 75% CPU")).toBeTruthy();
    expect(within(chosen).getByText("3.2B · Q4_K_M · llama")).toBeTruthy();
    expect(within(chosen).getByText("1.9 GB")).toBeTruthy();
    expect((screen.getByRole("radio", { name: "Use llama3.2:3b-instruct-q4_K_M" }) as HTMLInputElement).checked).toBe(true);
    await act(async () => screen.getByRole("radio", { name: "Use tinyllama" }).click());
    expect(model(host)).toBe("tinyllama");
    expect(screen.getByText(/tinyllama can't follow Mavo's instructions/)).toBeTruthy();
    expect(within(card("Download a model")).getByText("Recommended for this computer").closest(".catalog-row")!.textContent).toContain("Llama 3.2 3B");
  });

  it("downloads the recommended model with progress, then lists and selects it", async () => {
    const { host, script } = await open({ holdPull: false });
    await press("Download Llama 3.2 3B");
    const dialog = document.querySelector("dialog")!;
    expect(dialog.textContent).toContain("Download llama3.2:3b?");
    expect(dialog.textContent).toContain("Download size: about 2 GB. Needs roughly 3.5 GB of free RAM/VRAM");
    await answerDialog("Download");
    await waitFor(() => expect(model(host)).toBe("llama3.2:3b"));
    expect(script.requests.find((r) => r.url.endsWith("/api/pull"))?.body).toBe(JSON.stringify({ model: "llama3.2:3b", stream: true }));
    await waitFor(() => expect(screen.getByRole("radio", { name: "Use llama3.2:3b" })).toBeTruthy());
    expect(screen.queryByRole("progressbar")).toBeNull();
    expect(within(card("Download a model")).getByText("Llama 3.2 3B").closest(".catalog-row")!.textContent).toContain("Installed");
  });

  it("shows a pull's progress, and a cancel pauses it", async () => {
    const { host } = await open({ holdPull: true, pullLines: [{ status: "pulling 74701a8c35f6", total: 2048, completed: 512 }] });
    await press("Download Llama 3.2 3B");
    await answerDialog("Download");
    const bar = await screen.findByRole("progressbar", { name: "Downloading llama3.2:3b" });
    expect(bar.getAttribute("aria-valuenow")).toBe("25");
    expect(screen.getByText("pulling 74701a8c35f6 · 512 B of 2.0 KB")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Download Llama 3.2 3B" }) as HTMLButtonElement).disabled).toBe(true);
    await press("Cancel");
    expect(await screen.findByText("Download paused. Start it again to resume.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Cancel" })).toBeNull();
    expect(model(host)).toBe("");
    await press("Dismiss");
    expect(screen.queryByText("Download paused. Start it again to resume.")).toBeNull();
  });

  it("names a missing model where its download was asked for", async () => {
    await open({ pullError: "pull model manifest: file does not exist", models: [{ name: "gemma3:1b" }] });
    const field = await screen.findByLabelText("Custom model tag");
    fireEvent.change(field, { target: { value: "qwen9:1b" } });
    await act(async () => fireEvent.submit(field.closest("form")!));
    await answerDialog("Download");
    const said = await screen.findByText("The model “qwen9:1b” isn't available. Pick another one on this page.");
    // Under the form that asked, not at the top of the card above the catalog.
    expect(said.closest(".download-card")!.previousElementSibling).toBe(field.closest("form"));
  });

  it("tells a failed removal on the model's row, and Ollama stays running", async () => {
    await open({ models: [{ name: "llama3.2:3b" }, { name: "qwen2.5:3b" }], deleteError: "remove blobs: permission denied" });
    const row = (await screen.findByText("qwen2.5:3b", { selector: "strong" })).closest("tr")!;
    await press("Remove", row);
    await answerDialog("Remove");
    const said = await screen.findByText(/^Ollama answered with an error \(HTTP \d+\): remove blobs: permission denied$/);
    expect(screen.getByText("qwen2.5:3b", { selector: "strong" }).closest("tr")!.contains(said)).toBe(true);
    expect(screen.getByText("Ollama 0.9.0 is running")).toBeTruthy();
    expect(screen.queryByText("Not running")).toBeNull();
  });


  it("downloads a custom tag only when it is a plain tag", async () => {
    const { script } = await open({ models: [{ name: "gemma3:1b" }] });
    const field = await screen.findByLabelText("Custom model tag");
    fireEvent.change(field, { target: { value: "qwen 2.5" } });
    await act(async () => fireEvent.submit(field.closest("form")!));
    expect(document.querySelector("dialog")).toBeNull();
    fireEvent.change(field, { target: { value: " qwen2.5:1.5b " } });
    await act(async () => fireEvent.submit(field.closest("form")!));
    expect(document.querySelector("dialog")!.textContent).toContain("Download qwen2.5:1.5b?");
    expect(document.querySelector("dialog")!.textContent).toContain("The size will be shown once the download starts.");
    await answerDialog("Download");
    await waitFor(() => expect(paths(script)).toContain("POST /api/pull"));
  });

  it("removing the selected model clears the choice and the refresh picks the next one", async () => {
    const { host, script } = await open(
      { models: [{ name: "llama3.2:3b" }, { name: "qwen2.5:3b" }] },
      { settings: (s) => void (s.ai.providers.ollama.model = "llama3.2:3b") },
    );
    const row = (await screen.findByText("llama3.2:3b", { selector: "strong" })).closest("tr")!;
    await press("Remove", row);
    expect(document.querySelector("dialog")!.textContent).toContain("Remove llama3.2:3b?");
    await answerDialog("Remove");
    await waitFor(() => expect(model(host)).toBe("qwen2.5:3b"));
    expect(script.requests.find((r) => r.method === "DELETE")?.body).toBe(JSON.stringify({ model: "llama3.2:3b" }));
    expect(screen.queryByText("llama3.2:3b", { selector: "strong" })).toBeNull();
  });

  it("tests the model chosen last, wherever it was chosen, then offers to unload it", async () => {
    const { host, script } = await open(
      { models: [{ name: "llama3.2:3b" }, { name: "qwen2.5:3b" }] },
      { settings: (s) => void (s.ai.providers.ollama.model = "llama3.2:3b") },
    );
    await screen.findByRole("button", { name: "Test llama3.2:3b" });
    // Another page changes the choice; the test must follow it.
    await act(() => host.settings.update((s) => void (s.ai.providers.ollama.model = "qwen2.5:3b")));
    await press("Test qwen2.5:3b");
    expect(await screen.findByText(/^“Hi, I'm Mavo!” — first word after \d+\.\ds$/)).toBeTruthy();
    const chat = script.requests.find((r) => r.url.endsWith("/api/chat"))!;
    expect(JSON.parse(chat.body!).model).toBe("qwen2.5:3b");
    await press("Unload from memory");
    const unload = script.requests.find((r) => r.url.endsWith("/api/generate"))!;
    expect(JSON.parse(unload.body!)).toEqual({ model: "qwen2.5:3b", keep_alive: 0 });
    await waitFor(() => expect(screen.queryByRole("button", { name: "Unload from memory" })).toBeNull());
  });

  it("says so when unloading a model fails, and keeps offering it", async () => {
    const { script } = await open(
      { models: [{ name: "qwen2.5:3b" }], running: [{ name: "qwen2.5:3b", size: 100, size_vram: 40 }], unloadError: "model is busy" },
      { settings: (s) => void (s.ai.providers.ollama.model = "qwen2.5:3b") },
    );
    await press("Unload from memory");
    expect((await screen.findByRole("alert")).textContent).toMatch(/^Couldn't unload qwen2\.5:3b: .*model is busy/);
    expect(script.requests.some((r) => r.url.endsWith("/api/generate"))).toBe(true);
    expect(screen.getByRole("button", { name: "Unload from memory" })).toBeTruthy();
  });

  it("starts Ollama when it is not answering, and the refresh finds it", async () => {
    const opened = await open({ up: false }, { startOllama: async (peer) => ((peer.up = true), true) });
    await waitFor(() => expect(screen.getByText("Ollama 0.9.0 is running")).toBeTruthy());
    expect(opened.startOllama).toHaveBeenCalledTimes(1);
  });

  it("explains how to install Ollama when it is missing, and keeps checking every 4 s", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const { script, host } = await open({ up: false }, { startOllama: async () => false, hasOllama: async () => false });
    await waitFor(() => expect(screen.getByText(/Ollama isn't installed on this computer yet/)).toBeTruthy());
    expect(screen.getByText("Not installed").className).toBe("badge err");
    expect(screen.queryByText("Not running")).toBeNull();
    expect(screen.queryByRole("button", { name: "Start Ollama" })).toBeNull();
    expect(screen.getByRole("button", { name: "Get Ollama" }).className).toBe("btn primary");
    await press("Get Ollama");
    expect(host.calls).toContain('openUrl ["https://ollama.com/download"]');
    script.up = true;
    await act(() => vi.advanceTimersByTimeAsync(4000));
    await waitFor(() => expect(screen.getByText("Ollama 0.9.0 is running")).toBeTruthy());
    const checks = () => script.requests.filter((r) => r.url.endsWith("/api/version")).length;
    const seen = checks();
    await act(() => vi.advanceTimersByTimeAsync(12000));
    expect(checks()).toBe(seen);
  });

  it("tells a missing Ollama from one installed but not running, afresh at every check", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    let there = false;
    const { startOllama } = await open({ up: false }, { startOllama: async () => false, hasOllama: async () => there });
    await waitFor(() => expect(screen.getByText(/Ollama isn't installed on this computer yet/)).toBeTruthy());
    there = true; // installed since, but nobody started it
    await act(() => vi.advanceTimersByTimeAsync(4000));
    await waitFor(() => expect(screen.queryByText(/Ollama isn't installed/)).toBeNull());
    expect(document.querySelector(".ollama-help")!.textContent).toContain("Press Start Ollama");
    expect(screen.getByRole("button", { name: "Get Ollama" }).className).toBe("btn");
    await press("Start Ollama");
    expect(startOllama).toHaveBeenCalledTimes(2);
  });

  it.each([
    [
      "the host could not start it",
      async () => {
        throw new Error("Couldn't start Ollama: Permission denied");
      },
      "Couldn't start Ollama: Permission denied",
    ],
    ["it never answered after its start", async () => true, "Mavo started Ollama, but it didn't answer within 20 seconds."],
  ])("when %s, Start Ollama says so", async (_, startOllama, said) => {
    // The start waits for an answer once a second; the clock is moved past its wait.
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"], shouldAdvanceTime: true });
    await open({ up: false }, { startOllama });
    for (let i = 0; i < 25 && !screen.queryByRole("alert"); i++) await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(screen.getByRole("alert").textContent).toBe(said);
    expect(screen.getByText("Not running")).toBeTruthy();
    expect(document.querySelector(".ollama-help")!.textContent).toContain("Press Start Ollama");
  });

  it("shows the check's sentence and a Start button when a start did not help", async () => {
    await open({ up: false }, { settings: (s) => void (s.ai.providers.ollama.baseUrl = "http://192.168.1.20:11434") });
    await waitFor(() => expect(screen.getByText(/Ollama isn't responding at http:\/\/192\.168\.1\.20:11434/)).toBeTruthy());
    expect(screen.getByRole("button", { name: "Start Ollama" })).toBeTruthy();
  });

  it("stores the address trimmed, the default as empty; the compact form has no address, custom tag or performance", async () => {
    const { host } = await open({ models: [{ name: "gemma3:1b" }] });
    const address = screen.getByLabelText("Ollama address") as HTMLInputElement;
    expect(address.value).toBe("http://127.0.0.1:11434");
    fireEvent.change(address, { target: { value: " http://localhost:11500 " } });
    await act(async () => fireEvent.blur(address));
    expect(host.settings.get().ai.providers.ollama.baseUrl).toBe("http://localhost:11500");
    fireEvent.change(address, { target: { value: "http://127.0.0.1:11434" } });
    await act(async () => fireEvent.blur(address));
    expect(host.settings.get().ai.providers.ollama.baseUrl).toBe("");
    await act(async () => fireEvent.change(screen.getByLabelText("Context size"), { target: { value: "8192" } }));
    expect(host.settings.get().ai.contextSize).toBe(8192);
    await press("CPU only");
    expect(host.settings.get().ai.device).toBe("cpu");
    expect(screen.getByText("Keeps your GPU free for games and video. Slower replies.")).toBeTruthy();
  });

  it("the compact form leaves out the address, the custom download and the performance card", async () => {
    await open({ models: [{ name: "gemma3:1b" }] }, { compact: true });
    await screen.findByText("Download a model");
    expect(screen.queryByLabelText("Ollama address")).toBeNull();
    expect(screen.queryByLabelText("Custom model tag")).toBeNull();
    expect(screen.queryByText("Performance")).toBeNull();
  });
});
