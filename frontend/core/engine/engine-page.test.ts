// A typed message through the whole page side: the desktop host object, its
// streamed transport and database commands, answered by a scripted Ollama
// peer behind a stand-in for the host's gateway.
import { describe, expect, it } from "vitest";
import { MavoRepository } from "../data/repository";
import { openFtsDb } from "../data/test-db";
import { createDesktopHost, type ShellBridge } from "../host/desktop-host";
import { createProvider } from "../providers/create";
import { defaultSettings } from "../settings/settings";
import { ChatEngine } from "./chat-engine";

interface PeerCall {
  url: string;
  body: { model: string; messages: { role: string; content: string }[]; options?: Record<string, unknown> };
}

function ollamaPeer(reply: string[]) {
  const calls: PeerCall[] = [];
  const answer = (req: { url: string; method: string; body: string | null }): { status: number; lines: string[] } => {
    if (req.method === "POST" && req.url.endsWith("/api/chat")) {
      calls.push({ url: req.url, body: JSON.parse(req.body ?? "{}") });
      const lines = reply.map((content) => JSON.stringify({ message: { role: "assistant", content }, done: false }));
      lines.push(JSON.stringify({ done: true, done_reason: "stop", prompt_eval_count: 42, eval_count: 7 }));
      return { status: 200, lines };
    }
    return { status: 404, lines: [JSON.stringify({ error: "not found" })] };
  };
  return { calls, answer };
}

function shellHost(peer: ReturnType<typeof ollamaPeer>) {
  const db = openFtsDb();
  const settings = defaultSettings();
  settings.ai.providers.ollama.model = "llama3.2:3b";
  const channels = new Map<string, (message: unknown) => void>();
  const gatewayRequests: Record<string, unknown>[] = [];
  let n = 0;
  const shell: ShellBridge = {
    label: "companion",
    channel(onMessage) {
      const ref = `__CHANNEL__:${++n}`;
      channels.set(ref, onMessage);
      return ref;
    },
    closeChannel: (ref) => void channels.delete(ref),
    listen: () => () => undefined,
  };
  const commands: Record<string, (args: Record<string, unknown>) => unknown> = {
    "plugin:store|load": () => 1,
    "plugin:store|get": (args) => (args.key === "settings" ? [settings, true] : [null, false]),
    "plugin:sql|load": () => "sqlite:mavo.db",
    "plugin:sql|execute": async (args) => {
      const result = await db.execute(String(args.query), args.values as unknown[]);
      return [result.rowsAffected, result.lastInsertId];
    },
    "plugin:sql|select": (args) => db.select(String(args.query), args.values as unknown[]),
    http_stream: async (args) => {
      const req = args.req as { url: string; method: string; body: string | null };
      gatewayRequests.push(args.req as Record<string, unknown>);
      const emit = channels.get(String(args.onEvent))!;
      const { status, lines } = peer.answer(req);
      // Events arrive a piece at a time, and the command answers after the last, as from the host.
      await new Promise((resolve) => setTimeout(resolve, 0));
      emit({ type: "start", status, headers: { "content-type": "application/x-ndjson" } });
      const body = `${lines.join("\n")}\n`;
      for (let i = 0; i < body.length; i += 17) emit({ type: "chunk", text: body.slice(i, i + 17) });
      emit({ type: "end" });
      return null;
    },
  };
  const fetchFn = (async (input: RequestInfo | URL, init?: RequestInit) => {
    const name = decodeURIComponent(String(input).slice("ipc://localhost/".length));
    const args = JSON.parse(String(init?.body ?? "{}")) as Record<string, unknown>;
    const handler = commands[name];
    const value = handler ? await handler(args) : null;
    return new Response(JSON.stringify(value), { status: 200, headers: { "content-type": "application/json" } });
  }) as typeof fetch;
  return { shell, fetchFn, db, gatewayRequests };
}

describe("a chat turn in the page", () => {
  it("is routed, prompted with recalled memories, streamed from Ollama through the host and stored", async () => {
    const peer = ollamaPeer(["[happy] Your cat", " is called ", "Miso!"]);
    const page = shellHost(peer);
    const host = await createDesktopHost(page.shell, page.fetchFn);
    const repo = new MavoRepository(await host.openDb());
    await repo.migrate();
    await repo.addMemory("My cat is called Miso", { category: "personal" });
    const settings = host.settings.get();
    const engine = new ChatEngine({
      getProvider: () => createProvider("ollama", host.transport, settings.ai.providers.ollama.baseUrl),
      getSettings: () => host.settings.get(),
      repo,
    });

    const shown: string[] = [];
    const result = await engine.send({ text: "What is my cat called?" }, { onText: (visible) => shown.push(visible) });

    expect(result).toMatchObject({
      visible: "Your cat is called Miso!",
      direct: null,
      expression: "happy",
      cancelled: false,
      usage: { inputTokens: 42, outputTokens: 7 },
      stopReason: "stop",
    });
    expect(shown.at(-1)).toBe("Your cat is called Miso!");
    expect(shown).not.toContain("[happy] Your cat");

    expect(page.gatewayRequests[0]).toMatchObject({ provider: "ollama", method: "POST", url: "http://127.0.0.1:11434/api/chat" });
    const [call] = peer.calls;
    expect(call.body.model).toBe("llama3.2:3b");
    expect(call.body.messages[0].role).toBe("system");
    expect(call.body.messages[0].content).toContain("- [personal] My cat is called Miso");
    expect(call.body.messages.at(-1)).toEqual({ role: "user", content: "What is my cat called?" });

    const conversation = (await repo.listConversations())[0];
    expect((await repo.getMessages(conversation.id)).map((m) => [m.role, m.content, m.provider, m.model])).toEqual([
      ["user", "What is my cat called?", null, null],
      ["assistant", "Your cat is called Miso!", "ollama", "llama3.2:3b"],
    ]);
    page.db.close();
  });
});
