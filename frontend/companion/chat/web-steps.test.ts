// The web steps of a turn through the real controller: a fake host whose
// transport speaks the search provider's format and whose page fetch serves
// small pages, and the scripted engine.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EVENTS, readDiagnostics, type FetchedPage, type LlmProvider, type Settings } from "../../core";
import { scripted, type ScriptedReply } from "../../core/providers/testing";
import { createFakeHost, FakeEngine, FakeSpeech, turnResult } from "../testing/fakes";
import { ChatController } from "./controller";
import { NOT_SAVED_NOTICE } from "./turn-runner";

const WIKI = (titles: string[]) => ({
  pieces: [JSON.stringify({ query: { search: titles.map((title) => ({ title, snippet: `about ${title}`, timestamp: "2025-05-01T00:00:00Z" })) } })],
});
const article = (words: string) => `<html><head><title>t</title></head><body><article><p>${`${words}. `.repeat(60)}</p></article></body></html>`;

function setup(patch: (s: Settings) => void = () => undefined, replies: ScriptedReply[] = [WIKI(["Cat", "Dog"])]) {
  const host = createFakeHost((s) => {
    s.voice.ttsEnabled = false;
    s.search.provider = "wikipedia";
    patch(s);
  });
  const transport = scripted(...replies);
  host.transport = transport;
  const fetched: string[] = [];
  const pages = new Map<string, string | Error>();
  host.web.fetch = async (url: string): Promise<FetchedPage> => {
    fetched.push(url);
    const page = pages.get(url) ?? article(`Text of ${url}`);
    if (page instanceof Error) throw page;
    return { url, status: 200, contentType: "text/html", body: page, truncated: false, retrievedAt: 42 };
  };
  const engine = new FakeEngine();
  const controller = new ChatController(host, null, new FakeSpeech(), { engine, random: () => 0, now: () => Date.parse("2025-06-02T12:00:00") });
  const opened = () => host.calls.filter((c) => c.startsWith("web.open")).map((c) => JSON.parse(c.slice(9))[0] as string);
  return { host, engine, controller, transport, fetched, pages, opened };
}

const settle = () => vi.advanceTimersByTimeAsync(0);
const lastMessage = (c: ChatController) => c.state.messages.at(-1);

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
});
afterEach(() => vi.useRealTimers());

describe("a research turn", () => {
  it("searches, reads the top pages, hands numbered notes to the engine and shows cited sources", async () => {
    const { engine, controller, transport, fetched, opened, host } = setup();
    const performed = vi.spyOn(controller, "performAction");
    const states: (string | null)[] = [];
    controller.subscribe((s) => states.push(s.activity));
    const done = controller.send("Hey Mavo, search the web for cats");
    await vi.advanceTimersByTimeAsync(50);
    expect(transport.requests[0]?.url).toContain("srsearch=cats");
    expect(fetched).toEqual(["https://en.wikipedia.org/wiki/Cat", "https://en.wikipedia.org/wiki/Dog"]);
    const notes = engine.sent[0]?.situational ?? [];
    expect(notes[0]).toBe('Today is Monday, June 2, 2025. You searched the web for "cats" and found the sources below.');
    expect(notes[6]).toMatch(/^<web-source n="1" title="Cat" domain="en.wikipedia.org" \| date: updated 2025-05-01>\nText of/);
    expect(states).toEqual(expect.arrayContaining(["Searching the web…", "Reading sources…", "Preparing answer…"]));
    engine.turn.finish(turnResult({ visible: "Cats purr [1] and bark [7].", actions: [{ tool: "add_task", args: { title: "x" } }] }));
    await done;
    expect(performed).not.toHaveBeenCalled();
    expect(lastMessage(controller)).toEqual({
      role: "assistant",
      content: "Cats purr [1] and bark.",
      searchQuery: "cats",
      sources: [
        expect.objectContaining({ n: 1, title: "Cat", cited: true, snippetOnly: false, retrievedAt: 42 }),
        expect.objectContaining({ n: 2, title: "Dog", cited: false, snippetOnly: false }),
      ],
    });

    // The sources outlive "new": the first result opens the earlier source.
    await controller.handle({ type: "new" });
    await controller.send("open the first result");
    expect(opened()).toEqual(["https://en.wikipedia.org/wiki/Cat"]);
    expect(lastMessage(controller)).toEqual({ role: "assistant", content: "Opening Cat (en.wikipedia.org)." });
    expect(host.emitted).toContainEqual(expect.objectContaining({ name: EVENTS.dataChanged, payload: "conversations" }));
    expect(engine.exchanges.at(-1)).toEqual(["open the first result", "Opening Cat (en.wikipedia.org)."]);
  });

  it("a search failure becomes a confused reply with the offer to open Google results", async () => {
    const { controller, engine } = setup(() => undefined, [{ status: 503, pieces: ['{"error":"down"}'] }]);
    await controller.send("search the web for llamas");
    expect(engine.sent).toHaveLength(0);
    expect(controller.state).toMatchObject({ busy: false, mood: "confused", activity: null });
    expect(lastMessage(controller)).toEqual({
      role: "assistant",
      content: "Wikipedia search failed (down). I can open Google results for “llamas” instead.",
      searchQuery: "llamas",
    });
  });

  it("an interruption during the search ends the step silently", async () => {
    const { controller, engine, host } = setup();
    host.transport = {
      request: ({ signal }) =>
        new Promise((_, reject) => signal?.addEventListener("abort", () => reject(Object.assign(new Error("x"), { name: "AbortError" })))),
    };
    const done = controller.send("search the web for owls");
    await settle();
    await controller.interrupt();
    await done;
    expect(engine.sent).toHaveLength(0);
    expect(controller.state.messages.map((m) => m.role)).toEqual(["user"]);
  });
});

describe("web steps that answer the turn themselves", () => {
  it.each<[string, (s: Settings) => void, string, Record<string, unknown>]>([
    [
      "search the web for cats",
      (s) => void (s.search.provider = "off"),
      "Web search is turned off (Settings → Web search). I can open Google results for “cats” in your browser instead.",
      { searchQuery: "cats" },
    ],
    ["open the third result", () => undefined, "I don't have any search results yet. Ask me to search for something first.", {}],
    ["summarize what you found", () => undefined, "There's nothing to summarize yet — ask me to search for something first.", {}],
    ["search “red pandas” in my browser", () => undefined, "Opening Google results for “red pandas” in your browser.", { searchQuery: "red pandas" }],
    [
      "go to the official website of Blender",
      (s) => void (s.search.provider = "off"),
      "Web search isn't set up, so I opened Google results for “Blender official website” — pick the official site there.",
      {},
    ],
    ["open wikipedia.org", () => undefined, "Opening wikipedia.org in your browser.", {}],
  ])("%s", async (text, patch, reply, extras) => {
    const { controller, engine, transport } = setup(patch);
    await controller.send(text);
    expect(engine.sent).toHaveLength(0);
    expect(transport.requests).toHaveLength(0);
    expect(lastMessage(controller)).toEqual({ role: "assistant", content: reply, ...extras });
    expect(controller.state).toMatchObject({ busy: false, activity: null, caption: reply });
  });

  it("numbers past the last research, and at most five for all", async () => {
    const titles = ["A", "B", "C", "D", "E", "F"];
    const { controller, engine, opened } = setup((s) => void (s.search.resultCount = 6), [WIKI(titles)]);
    const done = controller.send("search the web for letters");
    await vi.advanceTimersByTimeAsync(50);
    engine.turn.finish(turnResult({ visible: "Letters [1]." }));
    await done;
    await controller.send("open result 7");
    expect(lastMessage(controller)?.content).toBe("There's no result number 7; I found 6.");
    await controller.send("open all the sources");
    expect(lastMessage(controller)?.content).toBe("Opening 5 sources in your browser.");
    expect(opened()).toHaveLength(5);
  });

  it("pages to compare that both fail say so and carry both pages", async () => {
    const { controller, engine, pages } = setup();
    pages.set("https://a.example/1", new Error("That page doesn't exist (404)."));
    pages.set("https://b.example/2", new Error("The page took too long to respond"));
    await controller.send("compare https://a.example/1 and https://b.example/2");
    expect(engine.sent).toHaveLength(0);
    const message = lastMessage(controller);
    expect(message?.content).toBe("I couldn't read those pages: That page doesn't exist (404).. You can open it in your browser instead.");
    expect(message?.sources?.map((s) => [s.url, s.cited, s.snippetOnly])).toEqual([
      ["https://a.example/1", false, true],
      ["https://b.example/2", false, true],
    ]);
  });
});

describe("a web turn that is not stored", () => {
  it.each<[string, (s: Settings) => void, Error | null, string]>([
    ["the store fails", () => undefined, new Error("database is locked"), "This turn wasn't saved: database is locked"],
    ["there is no database", () => undefined, null, NOT_SAVED_NOTICE],
    ["conversations are not kept", (s) => void (s.memory.saveConversations = false), null, ""],
  ])("says so when %s", async (_case, patch, failure, notice) => {
    const { controller, engine } = setup(patch);
    if (failure) engine.recordExchange = () => Promise.reject(failure);
    await controller.send("open wikipedia.org");
    expect(lastMessage(controller)?.content).toBe("Opening wikipedia.org in your browser.");
    expect(controller.state.notice).toBe(notice);
    if (failure) expect(readDiagnostics().at(-1)?.message).toContain("database is locked");
  });
});

describe("web planning", () => {
  const classifier = (reply: string, delayMs = 0) => {
    const calls: string[] = [];
    const provider = {
      id: "ollama",
      async *streamChat(request: { model: string }) {
        calls.push(request.model);
        if (delayMs) await new Promise((r) => setTimeout(r, delayMs));
        yield { type: "delta" as const, text: reply };
        yield { type: "done" as const };
      },
    } as unknown as LlmProvider;
    return { provider, calls };
  };

  it.each([
    ["llama3.2:3b", 0, "SEARCH: height of Everest", true],
    ["llama3.2:3b", 5000, "SEARCH: height of Everest", false],
    ["qwen2.5:0.5b", 0, "SEARCH: height of Everest", false],
  ])("classifies factual questions with %s (delay %i ms): research %s", async (model, delay, reply, researched) => {
    const { controller, engine } = setup((s) => void (s.ai.providers.ollama.model = model));
    const { provider, calls } = classifier(reply, delay);
    vi.spyOn(controller, "provider").mockReturnValue(provider);
    const done = controller.send("How tall is Mount Everest?");
    await vi.advanceTimersByTimeAsync(4100);
    expect(engine.sent).toHaveLength(1);
    expect(engine.sent[0]?.situational !== undefined).toBe(researched);
    expect(calls.length > 0).toBe(model !== "qwen2.5:0.5b");
    engine.turn.finish(turnResult({ visible: "Tall." }));
    await done;
  });

  it.each(["what time is it right now?", "what's the date today?", "long day today…", "are you excited about 2026?"])(
    "%s reaches the model unsearched, without asking the classifier",
    async (text) => {
      const { controller, engine, transport } = setup((s) => void (s.ai.providers.ollama.model = "llama3.2:3b"));
      const { provider, calls } = classifier("SEARCH: current time");
      vi.spyOn(controller, "provider").mockReturnValue(provider);
      const done = controller.send(text);
      await settle();
      expect(engine.sent.map((t) => [t.text, t.situational])).toEqual([[text, undefined]]);
      expect(calls).toEqual([]);
      expect(transport.requests).toEqual([]);
      engine.turn.finish(turnResult({ visible: "It's noon." }));
      await done;
    },
  );

  it("a follow-up heard without the wake phrase gets no automatic research, but an explicit request still runs", async () => {
    const { controller, engine, fetched } = setup();
    const done = controller.send("what's the latest version of Firefox?", null, { via: "ambient" });
    await settle();
    expect(engine.sent[0]?.situational).toBeUndefined();
    engine.turn.finish(turnResult({ visible: "Not sure." }));
    await done;
    const read = controller.send("summarize https://news.example/post", null, { via: "ambient" });
    await vi.advanceTimersByTimeAsync(50);
    expect(fetched).toEqual(["https://news.example/post"]);
    expect(engine.sent[1]?.situational?.[0]).toContain('You searched the web for "https://news.example/post"');
    engine.turn.finish(turnResult({ visible: "It says things [1]." }));
    await read;
  });
});
