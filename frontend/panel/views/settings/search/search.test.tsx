import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { Settings, TransportRequest } from "../../../../core";
import { panelFixture, renderPanel } from "../../../testing";
import { SearchPage } from "./SearchPage";

// A vault that binds each search key to its service's API host, as the host does.
const BOUND: Record<string, string> = {
  "search-tavily": "api.tavily.com",
  "search-brave": "api.search.brave.com",
  "search-google": "www.googleapis.com",
};

function reply(status: number, body: unknown, headers: Record<string, string> = {}) {
  return {
    status,
    headers,
    body: (async function* () {
      yield typeof body === "string" ? body : JSON.stringify(body);
    })(),
  };
}

async function page(arrange: (s: Settings) => void, answer: (r: TransportRequest) => ReturnType<typeof reply>, keys: string[] = []) {
  const fixture = await panelFixture({ settings: arrange });
  const vault = new Map(keys.map((id) => [id, BOUND[id]]));
  const requests: TransportRequest[] = [];
  const calls: string[] = [];
  fixture.host.secrets = {
    async set(id, key) {
      calls.push(`set ${id} ${key}`);
      if (key.includes(" ")) throw new Error("That doesn't look like a valid API key");
      vault.set(id, BOUND[id]);
    },
    status: async (id) => vault.get(id) ?? null,
    async remove(id) {
      calls.push(`remove ${id}`);
      vault.delete(id);
    },
  };
  fixture.host.transport = { request: async (r) => (requests.push(r), answer(r)) };
  await renderPanel(<SearchPage />, fixture);
  await act(async () => undefined);
  return { fixture, vault, requests, calls, settings: () => fixture.host.settings.get() };
}

const tavilyResults = () =>
  reply(200, { results: [{ url: "https://ollama.com/blog", title: "Ollama" }, { url: "https://www.example.org/x" }] });

describe("web search page", () => {
  it("with Wikipedia there is no key field and the test search works whenever nothing runs", async () => {
    const run = await page(
      () => undefined,
      () => reply(200, { query: { search: [{ title: "Ollama (software)" }, { title: "Llama" }] } }),
    );
    expect(screen.queryByText("API key")).toBeNull();
    await act(async () => screen.getByRole("button", { name: "Test search" }).click());
    expect(screen.getByRole("status").textContent).toBe("Working — 2 results (e.g. en.wikipedia.org).");
    expect(run.requests[0]).toMatchObject({ provider: "wikipedia", auth: false });
    expect(run.requests[0].url).toContain("srsearch=Ollama");
  });

  it("a keyed service without a key: test disabled; saving stores it trimmed, shows the bound host and tests", async () => {
    const run = await page((s) => void (s.search.provider = "tavily"), tavilyResults);
    expect(screen.getByText("Not set.")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Test search" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Tavily API key"), { target: { value: "  tvly-abcdef123456  " } });
    await act(async () => screen.getByRole("button", { name: "Save key" }).click());
    expect(run.calls).toEqual(["set search-tavily tvly-abcdef123456"]);
    expect(screen.getByText("Saved in the system keyring · only sent to api.tavily.com")).toBeTruthy();
    expect((screen.getByLabelText("Tavily API key") as HTMLInputElement).value).toBe("");
    await waitFor(() => expect(screen.getByRole("status").textContent).toBe("Working — 2 results (e.g. ollama.com)."));
    expect(run.requests[0]).toMatchObject({ provider: "search-tavily", auth: true, method: "POST" });
    expect(run.fixture.host.emitted.some((e) => e.name === "mavo://keys-changed")).toBe(false);
  });

  it("a refused key shows the host's sentence", async () => {
    await page((s) => void (s.search.provider = "brave"), tavilyResults);
    fireEvent.change(screen.getByLabelText("Brave Search API key"), { target: { value: "bad key" } });
    await act(async () => screen.getByRole("button", { name: "Save key" }).click());
    expect(screen.getByRole("alert").textContent).toBe("That doesn't look like a valid API key");
  });

  it("a stored key can be removed after asking; nothing is announced", async () => {
    const run = await page((s) => void (s.search.provider = "brave"), tavilyResults, ["search-brave"]);
    await act(async () => screen.getByRole("button", { name: "Remove key" }).click());
    expect(screen.getByRole("heading", { name: "Remove the Brave Search key?" })).toBeTruthy();
    await act(async () => screen.getAllByRole("button", { name: "Remove key" }).at(-1)!.click());
    expect(run.calls).toEqual(["remove search-brave"]);
    expect(run.vault.has("search-brave")).toBe(false);
    expect(screen.getByText("Not set.")).toBeTruthy();
    expect(screen.getByRole("status").textContent).toBe("Key removed.");
    expect(run.fixture.host.emitted.some((e) => e.name === "mavo://keys-changed")).toBe(false);
  });

  it("Remove is unusable while a test search runs, so the search's answer is shown", async () => {
    let answer: () => void = () => undefined;
    const held = new Promise<void>((resolve) => (answer = resolve));
    const run = await page((s) => void (s.search.provider = "brave"), tavilyResults, ["search-brave"]);
    run.fixture.host.transport = { request: async () => (await held, reply(200, { web: { results: [{ url: "https://ollama.com/" }] } })) };
    await act(async () => screen.getByRole("button", { name: "Test search" }).click());
    expect(screen.getByRole("status").textContent).toBe("Searching…");
    expect((screen.getByRole("button", { name: "Remove key" }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => answer());
    await waitFor(() => expect(screen.getByRole("status").textContent).toBe("Working — 1 result (e.g. ollama.com)."));
    expect((screen.getByRole("button", { name: "Remove key" }) as HTMLButtonElement).disabled).toBe(false);
    expect(run.calls).toEqual([]);
  });

  it.each([
    [429, { "retry-after": "7" }, "Brave Search is rate-limiting searches; try again in 7 s."],
    [401, {}, "Brave Search rejected the API key. Check it in Settings → Web search."],
    [503, {}, "Brave Search failed (HTTP 503)."],
  ])("a failed test search (status %i) shows its sentence", async (status, headers, sentence) => {
    await page((s) => void (s.search.provider = "brave"), () => reply(status, "", headers), ["search-brave"]);
    await act(async () => screen.getByRole("button", { name: "Test search" }).click());
    expect(screen.getByRole("alert").textContent).toBe(sentence);
  });

  it("the language field lower-cases while typing and keeps a half-typed code on screen", async () => {
    const run = await page(() => undefined, tavilyResults);
    const field = screen.getByLabelText("Language") as HTMLInputElement;
    await act(async () => fireEvent.change(field, { target: { value: "H" } }));
    expect(field.value).toBe("h");
    await act(async () => fireEvent.change(field, { target: { value: "HI" } }));
    expect(run.settings().search.language).toBe("hi");
    expect(field.value).toBe("hi");
  });

  it("switching the service clears the message and asks for the new key's host", async () => {
    const run = await page(() => undefined, () => reply(200, { query: { search: [] } }), ["search-google"]);
    await act(async () => screen.getByRole("button", { name: "Test search" }).click());
    expect(screen.getByRole("status").textContent).toBe("Working — the service answered, but found nothing for the test search.");
    await act(async () => fireEvent.change(screen.getByLabelText("Search service"), { target: { value: "google" } }));
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.getByText("Saved in the system keyring · only sent to www.googleapis.com")).toBeTruthy();
    // Google without a search engine id is not set up.
    await act(async () => screen.getByRole("button", { name: "Test search" }).click());
    expect(screen.getByRole("alert").textContent).toBe(
      "Google Programmable Search isn't set up yet. Add a key in Settings → Web search.",
    );
    expect(run.requests).toHaveLength(1);
  });
});
