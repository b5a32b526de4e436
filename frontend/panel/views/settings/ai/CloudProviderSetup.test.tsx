import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { Settings } from "../../../../core";
import { panelFixture, renderPanel } from "../../../testing";
import { scriptedPeer, scriptedVault, type PeerScript } from "../common/testing";
import { CloudProviderSetup } from "./CloudProviderSetup";

async function open(
  peer: Partial<PeerScript> = {},
  settings?: (s: Settings) => void,
  bound: Record<string, string> = {},
  lateEcho = false,
) {
  const fixture = await panelFixture({ withDb: false, settings });
  if (lateEcho) {
    // A store whose writes land a while later, as the file store's do.
    const real = fixture.host.settings;
    fixture.host.settings = {
      get: real.get,
      update: (mutator) => new Promise((r) => setTimeout(r, 30)).then(() => real.update(mutator)),
      subscribe: real.subscribe,
    };
  }
  const { script, transport } = scriptedPeer(peer);
  const vault = scriptedVault(bound);
  fixture.host.transport = transport;
  fixture.host.secrets = vault.secrets;
  await renderPanel(<CloudProviderSetup />, fixture);
  await act(async () => undefined);
  return { ...fixture, script, vault };
}

const press = (name: string | RegExp, scope: HTMLElement = document.body) =>
  act(async () => within(scope).getByRole("button", { name }).click());
const keysChanged = (host: { emitted: { name: string }[] }) => host.emitted.filter((e) => e.name === "mavo://keys-changed").length;

async function saveKey(label: string, key: string) {
  const field = screen.getByLabelText(`${label} API key`);
  fireEvent.change(field, { target: { value: key } });
  await act(async () => fireEvent.submit(field.closest("form")!));
  await act(async () => undefined);
}

describe("cloud provider setup", () => {
  it("starts on OpenAI while Ollama is active; a saved key is bound, announced and tested, never shown", async () => {
    const { host, vault, script } = await open();
    expect(screen.getByRole("radio", { name: "OpenAI" }).getAttribute("aria-checked")).toBe("true");
    expect(await screen.findByText("Not set.")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Test connection & load models" }) as HTMLButtonElement).disabled).toBe(true);
    await saveKey("OpenAI", "  sk-test-0123456789  ");
    expect(vault.keys.get("openai")).toBe("sk-test-0123456789");
    expect(await screen.findByText("Saved in the system keyring · only sent to api.openai.com")).toBeTruthy();
    expect((screen.getByLabelText("OpenAI API key") as HTMLInputElement).value).toBe("");
    expect(screen.getByLabelText("OpenAI API key").getAttribute("placeholder")).toBe("Paste a new key to replace it");
    expect(keysChanged(host)).toBe(1);
    await waitFor(() =>
      expect(screen.getByText("Connected. 3 models available. Selected gpt-5-mini; press “Use OpenAI”.")).toBeTruthy(),
    );
    expect(script.requests.at(-1)).toMatchObject({ provider: "openai", url: "https://api.openai.com/v1/models" });
    expect(host.settings.get().ai.providers.openai.model).toBe("gpt-5-mini");
    expect(host.settings.get().ai.provider).toBe("ollama");
    expect(document.body.textContent).not.toContain("sk-test-0123456789");
    await press("Use OpenAI");
    expect(host.settings.get().ai.provider).toBe("openai");
    expect((screen.getByRole("button", { name: "Mavo is using OpenAI" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("keeps a refused key in the field with the host's sentence", async () => {
    const { vault } = await open();
    await screen.findByText("Not set.");
    await saveKey("OpenAI", "not a key");
    expect(screen.getByText("That doesn't look like a valid API key").closest(".badge")!.className).toBe("badge err");
    expect((screen.getByLabelText("OpenAI API key") as HTMLInputElement).value).toBe("not a key");
    expect(vault.hosts.size).toBe(0);
  });

  it("shows the provider's sentence when the key is rejected", async () => {
    await open({ cloudStatus: 401 }, undefined, { anthropic: "api.anthropic.com" });
    await act(async () => screen.getByRole("radio", { name: "Anthropic Claude" }).click());
    await screen.findByText("Saved in the system keyring · only sent to api.anthropic.com");
    await press("Test connection & load models");
    expect(await screen.findByText("The API key was rejected. Check it in Settings → AI & models.")).toBeTruthy();
  });

  it("tests a compatible endpoint without a key with key use off, and refuses a plain-http remote one", async () => {
    const { host, script, vault } = await open({}, (s) => {
      s.ai.provider = "openai-compatible";
      s.ai.providers["openai-compatible"].baseUrl = "http://127.0.0.1:1234/v1";
    });
    expect(await screen.findByText("Optional for local servers.")).toBeTruthy();
    const endpoint = screen.getByLabelText("Endpoint URL") as HTMLInputElement;
    expect(endpoint.value).toBe("http://127.0.0.1:1234/v1");
    await press("Test connection & load models");
    expect(await screen.findByText("Connected. 3 models available.")).toBeTruthy();
    expect(script.requests.at(-1)).toMatchObject({ provider: "openai-compatible", url: "http://127.0.0.1:1234/v1/models", auth: false });

    fireEvent.change(endpoint, { target: { value: "http://llm.example.net/v1" } });
    const before = script.requests.length;
    await press("Test connection & load models");
    expect(screen.getByText("Use https://, or http:// only for localhost.")).toBeTruthy();
    await saveKey("OpenAI-compatible endpoint", "local-key-123");
    expect(vault.hosts.size).toBe(0);
    expect(script.requests.length).toBe(before);
    expect(host.settings.get().ai.providers["openai-compatible"].baseUrl).toBe("http://127.0.0.1:1234/v1");

    fireEvent.change(endpoint, { target: { value: " https://llm.example.net/v1 " } });
    await saveKey("OpenAI-compatible endpoint", "local-key-123");
    expect(await screen.findByText("Saved in the system keyring · only sent to llm.example.net")).toBeTruthy();
    expect(host.settings.get().ai.providers["openai-compatible"].baseUrl).toBe("https://llm.example.net/v1");
    await waitFor(() => expect(script.requests.at(-1)).toMatchObject({ url: "https://llm.example.net/v1/models", auth: true }));
  });

  it("a key kept in a locked keyring from before its host was kept beside it still shows as saved", async () => {
    await open({}, (s) => void (s.ai.provider = "openai-compatible"), { "openai-compatible": "" });
    expect(
      await screen.findByText("Saved in the system keyring · unlock the keyring to see which host it is sent to"),
    ).toBeTruthy();
    expect(screen.getByRole("button", { name: "Remove key" })).toBeTruthy();
    expect(screen.getByLabelText("OpenAI-compatible endpoint API key").getAttribute("placeholder")).toBe(
      "Paste a new key to replace it",
    );
  });

  it("removes a key after asking, and sends a test message with the chosen model", async () => {
    const { host, script } = await open({}, (s) => void (s.ai.providers.gemini.model = "gemini-2.5-flash"), {
      gemini: "generativelanguage.googleapis.com",
    });
    await act(async () => screen.getByRole("radio", { name: "Google Gemini" }).click());
    await screen.findByText(/only sent to generativelanguage\.googleapis\.com/);
    expect((screen.getByLabelText("Model") as HTMLInputElement).value).toBe("gemini-2.5-flash");
    await press("Send a test message");
    await waitFor(() => expect(script.requests.some((r) => r.url.includes(":streamGenerateContent"))).toBe(true));
    await press("Remove key");
    expect(document.querySelector("dialog")!.textContent).toContain("Remove your Google Gemini key?");
    await press("Remove", document.querySelector("dialog") as HTMLElement);
    expect(await screen.findByText("Not set.")).toBeTruthy();
    expect(keysChanged(host)).toBe(1);
    expect((screen.getByRole("button", { name: "Use Google Gemini" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("a refused endpoint leaves Save, Test and Send usable once the address is fixed", async () => {
    await open({}, (s) => {
      s.ai.provider = "openai-compatible";
      s.ai.providers["openai-compatible"].model = "local-model";
    });
    await screen.findByText("Optional for local servers.");
    const endpoint = screen.getByLabelText("Endpoint URL");
    fireEvent.change(endpoint, { target: { value: "http://llm.example.net/v1" } });
    fireEvent.change(screen.getByLabelText("OpenAI-compatible endpoint API key"), { target: { value: "local-key-123" } });
    await press("Save key");
    const refusal = screen.getByText("Use https://, or http:// only for localhost.");
    fireEvent.change(endpoint, { target: { value: "https://llm.example.net/v1" } });
    for (const name of ["Save key", "Test connection & load models", "Send a test message"]) {
      expect((screen.getByRole("button", { name }) as HTMLButtonElement).disabled, name).toBe(false);
    }
    // The refusal is told under the key form, where Save was pressed.
    expect(refusal.closest(".settings-row")!.previousElementSibling!.className).toContain("key-form");
  });

  it("says which model is missing, beside the button that asked", async () => {
    await open({ cloudChatStatus: 404 }, (s) => void (s.ai.providers.openai.model = "gpt-9"), { openai: "api.openai.com" });
    await screen.findByText(/only sent to api\.openai\.com/);
    await press("Send a test message");
    const said = await screen.findByText("The model “gpt-9” isn't available. Pick another one on this page.");
    const row = screen.getByRole("button", { name: "Send a test message" }).closest(".settings-row")!;
    expect(row.contains(said)).toBe(true);
  });

  it("stores a typed model id trimmed and offers the loaded ones", async () => {
    const { host } = await open({}, undefined, { openai: "api.openai.com" });
    await screen.findByText(/only sent to api\.openai\.com/);
    fireEvent.change(screen.getByLabelText("Model"), { target: { value: " gpt-4o-mini " } });
    await act(async () => undefined);
    expect(host.settings.get().ai.providers.openai.model).toBe("gpt-4o-mini");
    await press("Test connection & load models");
    await screen.findByText("Connected. 3 models available.");
    expect([...document.querySelectorAll("datalist option")].map((o) => o.getAttribute("value"))).toEqual([
      "gpt-4o-mini",
      "gpt-5-mini",
      "o3",
    ]);
    await press("Send a test message");
    expect(await screen.findByText("“Hi, I'm Mavo!”")).toBeTruthy();
  });

  it("keeps every keystroke of the model id while the store is still writing earlier ones", async () => {
    const { host } = await open({}, undefined, { openai: "api.openai.com" }, true);
    await screen.findByText(/only sent to api\.openai\.com/);
    const field = screen.getByLabelText("Model") as HTMLInputElement;
    field.focus();
    // Typed key by key: each keystroke adds to whatever the field shows at that moment.
    for (const key of "gpt-4o") fireEvent.change(field, { target: { value: field.value + key } });
    await act(() => new Promise((r) => setTimeout(r, 100)));
    expect(field.value).toBe("gpt-4o");
    expect(host.settings.get().ai.providers.openai.model).toBe("gpt-4o");
  });
});

/** What a control is described by, as assistive technology reads it. */
const description = (element: HTMLElement) =>
  (element.getAttribute("aria-describedby") ?? "")
    .split(/\s+/)
    .map((id) => (id ? document.getElementById(id)?.textContent : null))
    .filter(Boolean)
    .join(" ");

describe("a disabled button says why, where it is", () => {
  const KEY_FIRST = "Needs your OpenAI API key first: paste it above and press “Save key”.";
  const MODEL_FIRST = "Needs a model first: test the connection to load the list, or type a model id above.";
  const BOTH_FIRST =
    "Needs your OpenAI API key and a model first: save the key above, then test the connection to pick a model.";
  it.each([
    ["no key and no model", {}, undefined, { test: KEY_FIRST, send: BOTH_FIRST }],
    ["no key, a model", {}, "gpt-5-mini", { test: KEY_FIRST, send: KEY_FIRST }],
    ["a key, no model", { openai: "api.openai.com" }, undefined, { test: "", send: MODEL_FIRST }],
    ["a key and a model", { openai: "api.openai.com" }, "gpt-5-mini", { test: "", send: "" }],
  ])("OpenAI with %s", async (_case, bound: Record<string, string>, model, why) => {
    await open({}, (s) => void (s.ai.providers.openai.model = model ?? ""), bound);
    await screen.findByText(bound.openai ? /only sent to api\.openai\.com/ : "Not set.");
    const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
    const shown = {
      test: description(button("Test connection & load models")),
      send: description(button("Send a test message")),
    };
    expect(shown).toEqual(why);
    expect(description(button("Use OpenAI"))).toBe(why.send);
    // Each reason stands beside its buttons, and only while they are disabled.
    expect(button("Test connection & load models").disabled).toBe(why.test !== "");
    expect(button("Send a test message").disabled).toBe(why.send !== "");
    for (const text of new Set([why.test, why.send].filter(Boolean))) expect(screen.getAllByText(text).length).toBeGreaterThan(0);
  });

  it("an endpoint whose key is optional needs only a model", async () => {
    await open({}, (s) => void (s.ai.provider = "openai-compatible"));
    await screen.findByText("Optional for local servers.");
    expect(description(screen.getByRole("button", { name: "Test connection & load models" }))).toBe("");
    expect(description(screen.getByRole("button", { name: "Send a test message" }))).toBe(MODEL_FIRST);
  });

  it("a key the vault cannot tell about says so beside Test, Send and Use", async () => {
    const { vault } = await open();
    vault.secrets.status = () => Promise.reject(new Error("The system keyring is still busy with earlier requests; try again in a moment."));
    await act(async () => screen.getByRole("radio", { name: "Anthropic Claude" }).click());
    await screen.findByText(/couldn't tell whether a key is stored/);
    const why = "Mavo can't tell whether your Anthropic Claude key is stored. Press “Check again” above.";
    expect(description(screen.getByRole("button", { name: "Test connection & load models" }))).toBe(why);
    expect(description(screen.getByRole("button", { name: "Send a test message" }))).toBe(why);
  });
});
