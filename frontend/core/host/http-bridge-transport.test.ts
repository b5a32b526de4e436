import { describe, expect, it, vi } from "vitest";
import type { Bridge } from "./bridge";
import { ProviderError, TimeoutError } from "../providers/errors";
import { HttpBridgeTransport, STREAM_CUT_SHORT, type HttpStreamEvent } from "./http-bridge-transport";
import type { TransportRequest } from "./transport";

/** A host that records calls and lets the test send channel events. */
function fakeBridge(options: { streamError?: Error } = {}) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  const channels = new Map<string, (message: unknown) => void>();
  const closed: string[] = [];
  let next = 0;
  let answerStream = () => undefined as void;
  const bridge: Bridge = {
    invoke(command, args = {}) {
      calls.push({ command, args });
      if (command === "http_stream" && options.streamError) return Promise.reject(options.streamError);
      // http_stream answers only after the stream ends, when the test says so.
      if (command === "http_stream") return new Promise((resolve) => (answerStream = () => resolve(null as never)));
      return Promise.resolve(null as never);
    },
    createChannel(onMessage) {
      const ref = `__CHANNEL__:${++next}`;
      channels.set(ref, onMessage as (message: unknown) => void);
      return { ref, close: () => closed.push(ref) };
    },
  };
  const send = (event: HttpStreamEvent) => {
    for (const deliver of channels.values()) deliver(event);
  };
  const cancels = () => calls.filter((c) => c.command === "http_cancel");
  return { bridge, calls, send, cancels, closed, answer: () => answerStream() };
}

const request = (extra: Partial<TransportRequest> = {}): TransportRequest => ({
  provider: "openai",
  url: "https://api.example.test/v1/chat",
  method: "POST",
  ...extra,
});

async function collect(body: AsyncIterable<string>): Promise<string[]> {
  const out: string[] = [];
  for await (const piece of body) out.push(piece);
  return out;
}

describe("HttpBridgeTransport", () => {
  it("sends the request with its defaults and streams the body", async () => {
    const host = fakeBridge();
    const pending = new HttpBridgeTransport(host.bridge).request(request({ body: "{}" }));
    const stream = host.calls[0];
    expect(stream.command).toBe("http_stream");
    const req = stream.args.req as Record<string, unknown>;
    expect(req).toEqual({
      id: expect.stringMatching(/^[0-9a-f-]{36}$/),
      provider: "openai",
      url: "https://api.example.test/v1/chat",
      method: "POST",
      headers: {},
      body: "{}",
      auth: false,
      timeoutMs: null,
    });
    expect(stream.args.onEvent).toMatch(/^__CHANNEL__:\d+$/);

    host.send({ type: "start", status: 200, headers: { "content-type": "text/event-stream" } });
    const response = await pending;
    expect(response.status).toBe(200);
    expect(response.headers).toEqual({ "content-type": "text/event-stream" });
    host.send({ type: "chunk", text: "Hel" });
    host.send({ type: "chunk", text: "lo" });
    host.send({ type: "end" });
    expect(await collect(response.body)).toEqual(["Hel", "lo"]);
    expect(host.cancels()).toHaveLength(0);
    expect(host.closed).toHaveLength(1);
  });

  it.each([
    ["cancelled", "openai", (e: unknown) => (e as Error).name === "AbortError"],
    ["timeout", "openai", (e: unknown) => e instanceof TimeoutError],
    ["auth", "openai", (e: unknown) => e instanceof ProviderError && e.code === "auth" && e.message === "no key"],
    ["bad_request", "gemini", (e: unknown) => e instanceof ProviderError && e.code === "bad_request"],
    ["auth", "search-brave", (e: unknown) => !(e instanceof ProviderError) && (e as Error).message === "no key"],
    ["auth", "wikipedia", (e: unknown) => !(e instanceof ProviderError)],
    ["unreachable", "openai", (e: unknown) => !(e instanceof ProviderError) && (e as Error).message === "no key"],
  ])("an error of kind %s for %s before start fails the request", async (kind, provider, check) => {
    const host = fakeBridge();
    const pending = new HttpBridgeTransport(host.bridge).request(request({ provider }));
    host.send({ type: "error", kind, message: "no key" });
    const error = await pending.catch((e: unknown) => e);
    expect(check(error)).toBe(true);
  });

  it("an error after start fails the body after the buffered pieces", async () => {
    const host = fakeBridge();
    const pending = new HttpBridgeTransport(host.bridge).request(request());
    host.send({ type: "start", status: 200, headers: {} });
    const response = await pending;
    host.send({ type: "chunk", text: "a" });
    host.send({ type: "error", kind: "unreachable", message: "Connection reset" });
    const seen: string[] = [];
    await expect(
      (async () => {
        for await (const piece of response.body) seen.push(piece);
      })(),
    ).rejects.toThrow("Connection reset");
    expect(seen).toEqual(["a"]);
  });

  it("an aborted signal never reaches the host", async () => {
    const host = fakeBridge();
    const controller = new AbortController();
    controller.abort();
    const error = await new HttpBridgeTransport(host.bridge).request(request({ signal: controller.signal })).catch((e) => e);
    expect(error.name).toBe("AbortError");
    expect(host.calls).toHaveLength(0);
  });

  it("an abort before start ends the request at once, even if the host never confirms", async () => {
    const host = fakeBridge();
    const controller = new AbortController();
    const pending = new HttpBridgeTransport(host.bridge).request(request({ signal: controller.signal }));
    const id = (host.calls[0].args.req as { id: string }).id;
    controller.abort();
    await expect(pending).rejects.toMatchObject({ name: "AbortError" });
    expect(host.cancels()).toEqual([{ command: "http_cancel", args: { id } }]);
    // A late start from a host that had not yet registered the id is dropped.
    host.send({ type: "start", status: 200, headers: {} });
    host.send({ type: "error", kind: "cancelled", message: "Cancelled" });
    expect(host.closed).toHaveLength(1);
  });

  it("an abort after start fails the body after what was buffered, and later events are dropped", async () => {
    const host = fakeBridge();
    const controller = new AbortController();
    const pending = new HttpBridgeTransport(host.bridge).request(request({ signal: controller.signal }));
    host.send({ type: "start", status: 200, headers: {} });
    const response = await pending;
    host.send({ type: "chunk", text: "kept" });
    controller.abort();
    host.send({ type: "chunk", text: "late" });
    host.send({ type: "error", kind: "cancelled", message: "Cancelled" });
    const iterator = response.body[Symbol.asyncIterator]();
    expect(await iterator.next()).toEqual({ value: "kept", done: false });
    await expect(iterator.next()).rejects.toMatchObject({ name: "AbortError" });
    expect(host.cancels()).toHaveLength(1);
  });

  it("leaving the read loop early sends one cancel; leaving after the end sends none", async () => {
    const host = fakeBridge();
    const transport = new HttpBridgeTransport(host.bridge);
    const first = transport.request(request());
    host.send({ type: "start", status: 200, headers: {} });
    const response = await first;
    host.send({ type: "chunk", text: "a" });
    host.send({ type: "chunk", text: "b" });
    for await (const piece of response.body) if (piece === "a") break;
    expect(host.cancels()).toHaveLength(1);

    const later = fakeBridge();
    const second = new HttpBridgeTransport(later.bridge).request(request());
    later.send({ type: "start", status: 200, headers: {} });
    const done = await second;
    later.send({ type: "chunk", text: "a" });
    later.send({ type: "end" });
    for await (const piece of done.body) if (piece === "a") break;
    expect(later.cancels()).toHaveLength(0);
  });

  it("aborting after the end does nothing", async () => {
    const host = fakeBridge();
    const controller = new AbortController();
    const pending = new HttpBridgeTransport(host.bridge).request(request({ signal: controller.signal }));
    host.send({ type: "start", status: 200, headers: {} });
    const response = await pending;
    host.send({ type: "end" });
    controller.abort();
    expect(await collect(response.body)).toEqual([]);
    expect(host.cancels()).toHaveLength(0);
  });

  it("an argument error of the command fails the request with the host's text", async () => {
    const host = fakeBridge({ streamError: new Error("invalid args `method`: expected a string") });
    await expect(new HttpBridgeTransport(host.bridge).request(request())).rejects.toThrow(
      "invalid args `method`: expected a string",
    );
  });

  it.each<[string, HttpStreamEvent[], { pieces: string[]; error: string | null } | string]>([
    ["before start", [], STREAM_CUT_SHORT],
    ["after a piece", [{ type: "start", status: 200, headers: {} }, { type: "chunk", text: "a" }], { pieces: ["a"], error: STREAM_CUT_SHORT }],
    ["after the end", [{ type: "start", status: 200, headers: {} }, { type: "chunk", text: "a" }, { type: "end" }], { pieces: ["a"], error: null }],
  ])("the command answering %s ends the request", async (_when, events, outcome) => {
    const host = fakeBridge();
    const pending = new HttpBridgeTransport(host.bridge).request(request());
    for (const event of events) host.send(event);
    host.answer();
    if (typeof outcome === "string") {
      await expect(pending).rejects.toThrow(outcome);
      expect(host.closed).toHaveLength(1);
      return;
    }
    const response = await pending;
    const pieces: string[] = [];
    const error = await (async () => {
      for await (const piece of response.body) pieces.push(piece);
    })().then(
      () => null,
      (e: unknown) => (e as Error).message,
    );
    expect({ pieces, error }).toEqual(outcome);
    expect(host.closed).toHaveLength(1);
    expect(host.cancels()).toHaveLength(0);
  });

  it("runs requests side by side, each on its own channel", async () => {
    const host = fakeBridge();
    const transport = new HttpBridgeTransport(host.bridge);
    const spy = vi.spyOn(host.bridge, "createChannel");
    void transport.request(request());
    void transport.request(request());
    expect(spy).toHaveBeenCalledTimes(2);
    const ids = host.calls.map((c) => (c.args.req as { id: string }).id);
    expect(new Set(ids).size).toBe(2);
  });
});
