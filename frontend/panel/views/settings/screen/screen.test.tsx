import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { defaultSettings, type Settings, type Transport, type TransportRequest } from "../../../../core";
import { panelFixture, renderPanel } from "../../../testing";
import { ScreenPage } from "./ScreenPage";
import { periodicHint } from "./vision-models";

// An Ollama that lists three models: one reads images, one does not, one fails to answer.
function ollama(seen: TransportRequest[] = []): Transport {
  const reply = (status: number, body: unknown) => ({
    status,
    headers: { "content-type": "application/json" },
    body: (async function* () {
      yield JSON.stringify(body);
    })(),
  });
  return {
    async request(request) {
      seen.push(request);
      if (request.url.endsWith("/api/tags"))
        return reply(200, { models: [{ name: "gemma3:4b" }, { name: "llama3.2:3b" }, { name: "broken:1b" }] });
      const model = (JSON.parse(request.body ?? "{}") as { model: string }).model;
      if (model === "broken:1b") return reply(500, { error: "model failed to load" });
      return reply(200, { capabilities: model === "gemma3:4b" ? ["completion", "vision"] : ["completion"] });
    },
  };
}

async function page(arrange?: (s: Settings) => void, transport: Transport = ollama()) {
  const fixture = await panelFixture({ withDb: false, settings: arrange });
  fixture.host.transport = transport;
  await renderPanel(<ScreenPage />, fixture);
  return fixture;
}

describe("vision model probe", () => {
  it("offers only the models that answered yes, asked one after another at the set address", async () => {
    const seen: TransportRequest[] = [];
    await page((s) => void (s.ai.providers.ollama.baseUrl = "http://127.0.0.1:9999"), ollama(seen));
    const select = (await screen.findByLabelText("Vision model")) as HTMLSelectElement;
    expect([...select.options].map((o) => o.value)).toEqual(["", "gemma3:4b"]);
    expect(seen.map((r) => r.url)).toEqual([
      "http://127.0.0.1:9999/api/tags",
      ...Array(3).fill("http://127.0.0.1:9999/api/show"),
    ]);
  });

  it("an unreachable Ollama gives the download advice", async () => {
    let refuse: (error: Error) => void = () => undefined;
    await page(undefined, { request: () => new Promise((_, reject) => (refuse = reject)) });
    expect(screen.getByText("Checking your Ollama models…")).toBeTruthy();
    await act(async () => refuse(new TypeError("connection refused")));
    expect(await screen.findByText(/No image-capable model installed/)).toBeTruthy();
  });
});

describe("screen settings", () => {
  it("with a cloud provider, screenshots on and upload off, shows the blocked notice", async () => {
    await page((s) => {
      s.ai.provider = "openai";
      s.screen.enabled = true;
    });
    expect(screen.getByText(/screenshots are blocked until you allow them above/)).toBeTruthy();
  });

  it("cloud upload is set only after its question is answered yes", async () => {
    const fixture = await page((s) => void (s.screen.enabled = true));
    const sw = () => screen.getByRole("switch", { name: /Allow sending screenshots/ });
    await act(async () => fireEvent.click(sw()));
    expect(screen.getByRole("heading", { name: "Send screenshots to your cloud AI?" })).toBeTruthy();
    await act(async () => screen.getByRole("button", { name: "Cancel" }).click());
    expect(fixture.host.settings.get().screen.allowCloudUpload).toBe(false);
    await act(async () => fireEvent.click(sw()));
    await act(async () => screen.getByRole("button", { name: "Allow" }).click());
    expect(fixture.host.settings.get().screen.allowCloudUpload).toBe(true);
    // Turning it off asks nothing.
    await act(async () => fireEvent.click(sw()));
    expect(fixture.host.settings.get().screen.allowCloudUpload).toBe(false);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("periodic summaries ask first, naming the interval and model, then show the slider", async () => {
    const fixture = await page((s) => {
      s.screen.enabled = true;
      s.awareness.enabled = true;
      s.ai.visionModel = "gemma3:4b";
    });
    await waitFor(() => screen.getByLabelText("Vision model"));
    await act(async () => fireEvent.click(screen.getByRole("switch", { name: /Summarise my screen/ })));
    expect(screen.getByText(/^Every 10 minutes Mavo will capture your main screen and summarise it with gemma3:4b/)).toBeTruthy();
    await act(async () => screen.getByRole("button", { name: "Turn on" }).click());
    expect(fixture.host.settings.get().screen.periodic).toBe(true);
    expect(screen.getByLabelText("Every")).toBeTruthy();
    expect(screen.getByText("On · camera icon visible on Mavo")).toBeTruthy();
  });

  it.each<[string, (s: Settings) => void, string]>([
    ["no awareness", () => undefined, "Needs Desktop awareness on (to skip private apps)."],
    ["no vision model", (s) => void (s.awareness.enabled = true), "Pick a local vision model above first."],
    [
      "screenshots off",
      (s) => {
        s.awareness.enabled = true;
        s.ai.visionModel = "gemma3:4b";
      },
      "Enable screenshots above first.",
    ],
  ])("the periodic hint with %s", (_, arrange, hint) => {
    const s = defaultSettings();
    arrange(s);
    expect(periodicHint(s)).toBe(hint);
  });

  it("the ready hint promises only what holds: Ollama on this computer", () => {
    const s = defaultSettings();
    s.awareness.enabled = true;
    s.ai.visionModel = "gemma3:4b";
    s.screen.enabled = true;
    expect(periodicHint(s)).toBe(
      "Runs only with Ollama on this computer: never with a cloud provider or an Ollama on another computer.",
    );
  });
});
