import { describe, expect, it, vi } from "vitest";
import { TimeoutError } from "../providers/errors";
import { FetchTransport } from "./transport";

function streamOf(parts: Uint8Array[]): ReadableStream<Uint8Array> {
  return new ReadableStream({
    start(controller) {
      for (const part of parts) controller.enqueue(part);
      controller.close();
    },
  });
}

describe("FetchTransport", () => {
  it.each([
    ["openai", true, "authorization", "Bearer k1"],
    ["anthropic", true, "x-api-key", "k1"],
    ["search-brave", true, "x-subscription-token", "k1"],
    ["openai", false, "authorization", undefined],
    ["ollama", true, "authorization", undefined],
  ])("for %s with auth %s sets %s to %s", async (provider, auth, header, expected) => {
    const fetchFn = vi.fn(async () => new Response("ok"));
    await new FetchTransport({ [provider]: "k1" }, fetchFn).request({ provider, url: "https://x.test", method: "GET", auth });
    const init = (fetchFn.mock.calls[0] as unknown as [string, RequestInit])[1];
    expect((init.headers as Record<string, string>)[header]).toBe(expected);
  });

  it("lower-cases header names and decodes characters split across pieces", async () => {
    const bytes = new TextEncoder().encode("hé😀");
    const body = streamOf([bytes.slice(0, 2), bytes.slice(2, 5), bytes.slice(5)]);
    const fetchFn = async () => new Response(body, { headers: { "X-Request-Id": "abc" } });
    const response = await new FetchTransport({}, fetchFn).request({ provider: "openai", url: "https://x.test", method: "GET" });
    expect(response.headers["x-request-id"]).toBe("abc");
    let text = "";
    for await (const piece of response.body) text += piece;
    expect(text).toBe("hé😀");
  });

  it("fails with a TimeoutError when the head does not arrive in time", async () => {
    const fetchFn = (_url: RequestInfo | URL, init?: RequestInit) =>
      new Promise<Response>((_resolve, reject) =>
        init?.signal?.addEventListener("abort", () => reject(init.signal?.reason)),
      );
    await expect(
      new FetchTransport({}, fetchFn).request({ provider: "openai", url: "https://x.test", method: "GET", timeoutMs: 5 }),
    ).rejects.toBeInstanceOf(TimeoutError);
  });

  it("a caller abort after the head fails the next read with an abort error", async () => {
    const controller = new AbortController();
    const fetchFn = async () => new Response(streamOf([new TextEncoder().encode("a"), new TextEncoder().encode("b")]));
    const response = await new FetchTransport({}, fetchFn).request({
      provider: "openai",
      url: "https://x.test",
      method: "GET",
      signal: controller.signal,
    });
    const seen: string[] = [];
    await expect(
      (async () => {
        for await (const piece of response.body) {
          seen.push(piece);
          controller.abort();
        }
      })(),
    ).rejects.toMatchObject({ name: "AbortError" });
    expect(seen).toEqual(["a"]);
  });
});
