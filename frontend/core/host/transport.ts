import { abortError, TimeoutError } from "../providers/errors";

export interface TransportRequest {
  provider: string;
  url: string;
  method: string;
  headers?: Record<string, string>;
  body?: string;
  /** Attach the stored key of `provider`. */
  auth?: boolean;
  timeoutMs?: number;
  signal?: AbortSignal;
}

export interface TransportResponse {
  status: number;
  /** Names in lower case. */
  headers: Record<string, string>;
  /** Text pieces; leaving the loop early cancels the request. */
  body: AsyncIterable<string>;
}

export interface Transport {
  request(request: TransportRequest): Promise<TransportResponse>;
}

interface AuthScheme {
  header: string;
  prefix: string;
}

export const AUTH_SCHEMES: Record<string, AuthScheme | null> = {
  ollama: null,
  openai: { header: "authorization", prefix: "Bearer " },
  "openai-compatible": { header: "authorization", prefix: "Bearer " },
  anthropic: { header: "x-api-key", prefix: "" },
  gemini: { header: "x-goog-api-key", prefix: "" },
};

export const SEARCH_AUTH_SCHEMES: Record<string, AuthScheme> = {
  "search-tavily": { header: "authorization", prefix: "Bearer " },
  "search-brave": { header: "x-subscription-token", prefix: "" },
  "search-google": { header: "x-goog-api-key", prefix: "" },
};

/** Talks to providers straight from the browser, with keys held in memory only. */
export class FetchTransport implements Transport {
  constructor(
    private readonly keys: Record<string, string> = {},
    private readonly fetchFn: typeof fetch = (input, init) => fetch(input, init),
  ) {}

  async request(req: TransportRequest): Promise<TransportResponse> {
    const headers: Record<string, string> = { ...req.headers };
    const scheme = AUTH_SCHEMES[req.provider] ?? SEARCH_AUTH_SCHEMES[req.provider];
    const key = this.keys[req.provider];
    if (req.auth && scheme && key) headers[scheme.header] = scheme.prefix + key;

    const controller = new AbortController();
    const onAbort = () => controller.abort(req.signal?.reason);
    if (req.signal?.aborted) onAbort();
    else req.signal?.addEventListener("abort", onAbort, { once: true });
    let timedOut = false;
    const timer =
      req.timeoutMs ?
        setTimeout(() => {
          timedOut = true;
          controller.abort(new TimeoutError());
        }, req.timeoutMs)
      : undefined;

    let response: Response;
    try {
      response = await this.fetchFn(req.url, {
        method: req.method,
        headers,
        body: req.body,
        signal: controller.signal,
      });
    } catch (error) {
      req.signal?.removeEventListener("abort", onAbort);
      throw timedOut ? new TimeoutError() : error;
    } finally {
      // The limit covers only the wait for the response head.
      clearTimeout(timer);
    }

    const responseHeaders: Record<string, string> = {};
    response.headers.forEach((value, name) => {
      responseHeaders[name.toLowerCase()] = value;
    });
    return {
      status: response.status,
      headers: responseHeaders,
      body: readText(response, req.signal, () => req.signal?.removeEventListener("abort", onAbort)),
    };
  }
}

async function* readText(response: Response, signal: AbortSignal | undefined, done: () => void) {
  const stream = response.body;
  if (!stream) {
    done();
    return;
  }
  const reader = stream.getReader();
  const decoder = new TextDecoder();
  let finished = false;
  try {
    for (;;) {
      if (signal?.aborted) throw abortError();
      const { value, done: end } = await reader.read();
      if (end) break;
      const text = decoder.decode(value, { stream: true });
      if (text) yield text;
    }
    finished = true;
    const rest = decoder.decode();
    if (rest) yield rest;
  } finally {
    reader.releaseLock();
    if (!finished) await stream.cancel().catch(() => undefined);
    done();
  }
}
