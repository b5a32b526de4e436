// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultSettings, type Settings } from "../settings/settings";
import type { Transport } from "../host/transport";
import { FakeProvider } from "./fake-provider";
import { parseSummary, summarizeConversation, SummaryWorker, SUMMARY_PROMPT } from "./summaries";
import { testRepo } from "./test-repo";

describe("parseSummary", () => {
  it.each([
    [
      "SUMMARY: Planned the trip.\nDECISIONS:\nnone\nOPEN QUESTIONS:\n- Which hotel?\n* 2) Which train?\nFOLLOW-UPS: none.",
      { summary: "Planned the trip.", decisions: [], openQuestions: ["Which hotel?", "Which train?"], followUps: [] },
    ],
    [
      "Talked about cats\ndecisions: Use X: because it is fast\n- Buy food\nNotes: ignore\n- not this",
      { summary: "Talked about cats", decisions: ["Use X: because it is fast", "Buy food"], openQuestions: [], followUps: [] },
    ],
    [
      `summary:   ${"s".repeat(700)}\nFOLLOW-UPS:\n${Array.from({ length: 10 }, (_, i) => `- f${i}`).join("\n")}`,
      { summary: "s".repeat(600), decisions: [], openQuestions: [], followUps: ["f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7"] },
    ],
  ])("%j", (answer, parsed) => {
    expect(parseSummary(answer)).toEqual(parsed);
  });
});

describe("summarizeConversation", () => {
  it("sends the transcript as outside text to the model", async () => {
    const provider = new FakeProvider([FakeProvider.reply("SUMMARY: Hi.")]);
    const message = (role: string, content: string) => ({ id: 1, conversationId: 1, role, content, provider: null, model: null, createdAt: 0 });
    const result = await summarizeConversation(provider, "m", [message("user", "hello\n\nthere"), message("assistant", "x".repeat(600))]);
    expect(result.summary).toBe("Hi.");
    const request = provider.requests[0];
    expect(request).toMatchObject({ model: "m", temperature: 0.2, maxTokens: 300 });
    expect(request.messages[0].content).toBe(SUMMARY_PROMPT);
    expect(request.messages[1].content).toContain(`<untrusted source="conversation">\nUser: hello there\nMavo: ${"x".repeat(500)}\n</untrusted>`);
  });
});

describe("SummaryWorker", () => {
  afterEach(() => vi.useRealTimers());

  async function setup(over: (s: Settings) => void = () => {}) {
    const start = Date.UTC(2025, 5, 2, 9, 0, 0);
    const { repo, clock } = await testRepo(start);
    const settings = defaultSettings();
    settings.ai.providers.ollama.model = "llama3.2:3b";
    over(settings);
    const provider = new FakeProvider();
    const made: (string | null | undefined)[] = [];
    let busy = false;
    const host = { settings: { get: () => settings } as never, transport: {} as Transport };
    const worker = new SummaryWorker(host, repo, () => busy, (id, _t, baseUrl) => {
      made.push(`${id} ${baseUrl}`);
      return provider;
    });
    const conversation = async (count: number) => {
      const id = await repo.createConversation();
      for (let i = 0; i < count; i++) await repo.addMessage(id, i % 2 ? "assistant" : "user", `m${i}`);
      return id;
    };
    return { repo, clock, provider, made, worker, conversation, setBusy: (b: boolean) => void (busy = b) };
  }

  it("summarizes idle conversations of at least 4 messages, again once they grew", async () => {
    const t = await setup();
    const three = await t.conversation(3);
    const six = await t.conversation(6);
    t.clock.advance(10 * 60_000 + 1);
    t.provider.push(FakeProvider.reply("SUMMARY: Six.\nDECISIONS:\n- d"));
    expect(await t.worker.run()).toBe(1);
    const stored = await t.repo.getSummaries([three, six]);
    expect(stored.has(three)).toBe(false);
    expect(stored.get(six)).toMatchObject({ summary: "Six.", decisions: ["d"], messageCount: 6 });
    expect(t.made).toEqual(["ollama http://127.0.0.1:11434"]);

    expect(await t.worker.run()).toBe(0);
    for (const i of [6, 7, 8]) await t.repo.addMessage(six, "user", `m${i}`);
    t.clock.advance(10 * 60_000 + 1);
    t.provider.push(FakeProvider.reply("SUMMARY: Nine."));
    expect(await t.worker.run()).toBe(1);
    expect((await t.repo.getSummaries([six])).get(six)).toMatchObject({ summary: "Nine.", messageCount: 9 });
    t.worker.dispose();
  });

  it("never sends conversations to an Ollama on another machine", async () => {
    const t = await setup((s) => void (s.ai.providers.ollama.baseUrl = "https://ollama.example.net"));
    await t.conversation(4);
    t.clock.advance(11 * 60_000);
    t.provider.push(FakeProvider.reply("SUMMARY: Four."));
    expect(await t.worker.run()).toBe(0);
    expect(t.made).toEqual([]);
    t.worker.dispose();
  });

  it("stores no empty summary, and skips without a model, history or a running Ollama", async () => {
    const t = await setup();
    await t.conversation(4);
    t.clock.advance(11 * 60_000);
    t.provider.push(FakeProvider.reply("  \n"));
    expect(await t.worker.run()).toBe(0);
    t.provider.connected = false;
    expect(await t.worker.run()).toBe(0);
    expect(t.provider.requests).toHaveLength(1);
    for (const change of [(s: Settings) => (s.memory.saveConversations = false), (s: Settings) => (s.ai.providers.ollama.model = "")]) {
      const other = await setup(change);
      expect(await other.worker.run()).toBe(0);
      expect(other.made).toEqual([]);
      other.worker.dispose();
    }
    t.worker.dispose();
  });

  it("skips the first pass while the chat is busy and tries again 15 minutes later", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const t = await setup();
    await t.conversation(4);
    t.clock.advance(11 * 60_000);
    const run = vi.spyOn(t.worker, "run");
    t.worker.start();
    t.setBusy(true);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(run).toHaveBeenCalledTimes(1);
    expect(t.made).toEqual([]);
    t.setBusy(false);
    t.provider.push(FakeProvider.reply("SUMMARY: Four."));
    await vi.advanceTimersByTimeAsync(15 * 60_000 - 1);
    expect(run).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    await vi.waitFor(async () => expect((await t.repo.getSummaries([1])).get(1)?.summary).toBe("Four."));
    t.worker.dispose();
    await vi.advanceTimersByTimeAsync(60 * 60_000);
    expect(run).toHaveBeenCalledTimes(2);
  });

  it("logs a failed pass and still re-arms", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const t = await setup();
    await t.conversation(4);
    t.clock.advance(11 * 60_000);
    t.provider.push([{ type: "error", error: new Error("boom") }]);
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await t.worker.run()).toBe(0);
    expect(log).toHaveBeenCalledWith("summary worker", expect.any(Error));
    expect(vi.getTimerCount()).toBe(1);
    t.worker.dispose();
    log.mockRestore();
  });
});
