import { AsyncQueue } from "./async-queue";
import type { Bridge } from "./bridge";
import { abortError, ProviderError, TimeoutError } from "../providers/errors";
import type { Transport, TransportRequest, TransportResponse } from "./transport";

export type HttpStreamEvent =
  | { type: "start"; status: number; headers: Record<string, string> }
  | { type: "chunk"; text: string }
  | { type: "end" }
  | { type: "error"; kind: string; message: string };

export function isSearchProvider(provider: string): boolean {
  return provider.startsWith("search-") || provider === "wikipedia";
}

function streamError(provider: string, kind: string, message: string): Error {
  switch (kind) {
    case "cancelled":
      return abortError();
    case "timeout":
      return new TimeoutError();
    case "auth":
    case "bad_request":
      return isSearchProvider(provider) ? new Error(message) : new ProviderError(kind, provider, message);
    default:
      return new Error(message);
  }
}

export const STREAM_CUT_SHORT = "The response stopped before it was complete. Please try again.";

function asError(error: unknown): Error {
  return error instanceof Error ? error : new Error(String(error));
}

/** Streams provider requests through the host's gateway, which holds the keys. */
export class HttpBridgeTransport implements Transport {
  constructor(readonly bridge: Bridge) {}

  request(req: TransportRequest): Promise<TransportResponse> {
    const { bridge } = this;
    const id = crypto.randomUUID();
    const cancel = () => {
      bridge.invoke("http_cancel", { id }).catch(() => undefined);
    };

    return new Promise<TransportResponse>((resolve, reject) => {
      if (req.signal?.aborted) {
        reject(abortError());
        return;
      }
      let started = false;
      let finished = false;
      const finish = () => {
        if (finished) return;
        finished = true;
        req.signal?.removeEventListener("abort", onAbort);
        channel.close();
      };
      const failWith = (error: Error) => {
        if (finished) return;
        if (started) queue.fail(error);
        else reject(error);
        finish();
      };
      // The host may not know the id yet when the cancel arrives, so the
      // request ends here rather than waiting for its "cancelled" event.
      const onAbort = () => {
        cancel();
        failWith(abortError());
      };
      const queue = new AsyncQueue<string>(() => {
        cancel();
        finish();
      });
      const channel = bridge.createChannel<HttpStreamEvent>((event) => {
        if (finished) return;
        switch (event.type) {
          case "start":
            started = true;
            resolve({ status: event.status, headers: { ...event.headers }, body: queue });
            break;
          case "chunk":
            queue.push(event.text);
            break;
          case "end":
            queue.close();
            finish();
            break;
          case "error":
            failWith(streamError(req.provider, event.kind, event.message));
            break;
        }
      });
      req.signal?.addEventListener("abort", onAbort, { once: true });

      bridge
        .invoke("http_stream", {
          req: {
            id,
            provider: req.provider,
            url: req.url,
            method: req.method,
            headers: req.headers ?? {},
            body: req.body ?? null,
            auth: req.auth ?? false,
            timeoutMs: req.timeoutMs ?? null,
          },
          onEvent: channel.ref,
        })
        // The host sends "end" or "error" before it answers the call, so an
        // answer with the stream still open means the body was cut short.
        .then(
          () => failWith(new Error(STREAM_CUT_SHORT)),
          (error: unknown) => failWith(asError(error)),
        );
    });
  }
}
