// Test peers for the settings pages: a transport that answers like Ollama and
// an OpenAI-style server by path, and a vault that binds keys as the host does.
import { abortError, type HostApi, type TransportRequest, type TransportResponse } from "../../../../core";

export interface OllamaModelRow {
  name: string;
  size?: number;
  details?: Record<string, string>;
}

export interface PeerScript {
  /** False: every request fails as if nothing listened. */
  up: boolean;
  models: OllamaModelRow[];
  running: { name: string; size: number; size_vram: number }[];
  /** Progress lines of a pull; the model is listed once they are all sent. */
  pullLines: Record<string, unknown>[];
  /** Holds a pull after its first line until it is cancelled. */
  holdPull: boolean;
  /** Ollama's sentence when a removal fails; the model stays. */
  deleteError?: string;
  /** Ollama's sentence when unloading a model fails; it stays loaded. */
  unloadError?: string;
  /** An error line that ends a pull. */
  pullError?: string;
  reply: string;
  /** A chat with a model that is not listed fails as Ollama's does (404, "not found"). */
  chatNeedsModel: boolean;
  /** The OpenAI-style model list; a status of its own when refusing. */
  cloudModels: string[];
  cloudStatus: number;
  /** The OpenAI-style chat: 404 answers that the model does not exist. */
  cloudChatStatus: number;
  requests: TransportRequest[];
}

const json = (value: unknown, status = 200): TransportResponse => ({
  status,
  headers: { "content-type": "application/json" },
  body: (async function* () {
    yield JSON.stringify(value);
  })(),
});

function stream(lines: string[], signal?: AbortSignal, holdAfterFirst = false): AsyncIterable<string> {
  return (async function* () {
    for (const [i, line] of lines.entries()) {
      yield line;
      if (i === 0 && holdAfterFirst) {
        await new Promise<void>((_, reject) => {
          if (signal?.aborted) reject(abortError());
          signal?.addEventListener("abort", () => reject(abortError()), { once: true });
        });
      }
    }
  })();
}

export function scriptedPeer(patch: Partial<PeerScript> = {}) {
  const script: PeerScript = {
    up: true,
    models: [],
    running: [],
    pullLines: [
      { status: "pulling manifest" },
      { status: "pulling 74701a8c35f6", total: 2000, completed: 500 },
      { status: "pulling 74701a8c35f6", total: 2000, completed: 2000 },
      { status: "success" },
    ],
    holdPull: false,
    reply: "Hi, I'm Mavo!",
    chatNeedsModel: false,
    cloudModels: ["gpt-4o-mini", "gpt-5-mini", "o3"],
    cloudStatus: 200,
    cloudChatStatus: 200,
    requests: [],
    ...patch,
  };
  const transport = {
    async request(request: TransportRequest): Promise<TransportResponse> {
      script.requests.push(request);
      if (!script.up) throw new Error("connection refused");
      const { pathname } = new URL(request.url);
      const body = request.body ? (JSON.parse(request.body) as Record<string, unknown>) : {};
      switch (pathname) {
        case "/api/version":
          return json({ version: "0.9.0" });
        case "/api/tags":
          return json({ models: script.models });
        case "/api/ps":
          return json({ models: script.running });
        case "/api/pull": {
          const tag = String(body.model);
          const lines = script.pullLines.map((l) => `${JSON.stringify(l)}\n`);
          if (script.pullError) lines.push(`${JSON.stringify({ error: script.pullError })}\n`);
          const pieces = stream(lines, request.signal, script.holdPull);
          return {
            status: 200,
            headers: {},
            body: (async function* () {
              yield* pieces;
              if (!script.pullError) script.models.push({ name: tag, size: 2_000_000_000 });
            })(),
          };
        }
        case "/api/delete":
          if (script.deleteError) return json({ error: script.deleteError }, 500);
          script.models = script.models.filter((m) => m.name !== body.model);
          return json({});
        case "/api/generate":
          if (script.unloadError) return json({ error: script.unloadError }, 500);
          script.running = script.running.filter((m) => m.name !== body.model);
          return json({});
        case "/api/chat": {
          if (script.chatNeedsModel && !script.models.some((m) => m.name === body.model)) {
            return json({ error: `model "${String(body.model)}" not found, try pulling it first` }, 404);
          }
          script.running = [{ name: String(body.model), size: 100, size_vram: 40 }];
          const lines = [
            `${JSON.stringify({ message: { role: "assistant", content: script.reply } })}\n`,
            `${JSON.stringify({ done: true, done_reason: "stop" })}\n`,
          ];
          return { status: 200, headers: {}, body: stream(lines) };
        }
        case "/v1/models":
          if (script.cloudStatus !== 200) return json({ error: { message: "Incorrect API key provided" } }, script.cloudStatus);
          return json({ data: script.cloudModels.map((id) => ({ id })) });
        case "/v1/chat/completions": {
          if (script.cloudChatStatus !== 200) {
            const model = String(body.model);
            return json({ error: { message: `The model \`${model}\` does not exist`, code: "model_not_found" } }, script.cloudChatStatus);
          }
          const chunk = { choices: [{ delta: { content: script.reply }, finish_reason: "stop" }] };
          return { status: 200, headers: {}, body: stream([`data: ${JSON.stringify(chunk)}\n\n`, "data: [DONE]\n\n"]) };
        }
        default:
          return json({ error: "not found" }, 404);
      }
    },
  };
  return { script, transport };
}

const FIXED_HOSTS: Record<string, string> = {
  openai: "api.openai.com",
  anthropic: "api.anthropic.com",
  gemini: "generativelanguage.googleapis.com",
};

/** The host's vault in memory: keys bound to their provider's host, never given back. */
export function scriptedVault(bound: Record<string, string> = {}) {
  const hosts = new Map(Object.entries(bound));
  const keys = new Map<string, string>();
  const secrets: HostApi["secrets"] = {
    async set(provider, key, baseUrl) {
      if (key === "" || /\s/.test(key)) throw new Error("That doesn't look like a valid API key");
      const host = FIXED_HOSTS[provider] ?? new URL(baseUrl ?? "").hostname;
      hosts.set(provider, host);
      keys.set(provider, key);
    },
    async status(provider) {
      return hosts.get(provider) ?? null;
    },
    async remove(provider) {
      hosts.delete(provider);
      keys.delete(provider);
    },
  };
  return { secrets, hosts, keys };
}
