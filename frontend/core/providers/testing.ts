// Scripted transports for the provider tests: each reply replays a body in pieces.
import type { Transport, TransportRequest } from "../host/transport";

export interface ScriptedReply {
  status?: number;
  headers?: Record<string, string>;
  /** Body pieces, delivered one by one. */
  pieces?: string[];
  /** Thrown by the request itself, before any response. */
  error?: unknown;
  /** Thrown by the body after its pieces. */
  bodyError?: unknown;
}

export interface ScriptedTransport extends Transport {
  requests: TransportRequest[];
  /** The request bodies, parsed. */
  bodies(): unknown[];
  /** How many bodies were left before their end. */
  abandoned: number;
}

export function scripted(...replies: ScriptedReply[]): ScriptedTransport {
  const requests: TransportRequest[] = [];
  const transport: ScriptedTransport = {
    requests,
    abandoned: 0,
    bodies: () => requests.map((r) => (r.body === undefined ? undefined : JSON.parse(r.body))),
    async request(request) {
      requests.push(request);
      const reply = replies.shift() ?? { status: 200, pieces: [] };
      if (reply.error !== undefined) throw reply.error;
      return { status: reply.status ?? 200, headers: reply.headers ?? {}, body: body(reply) };
    },
  };
  async function* body(reply: ScriptedReply): AsyncGenerator<string> {
    let finished = false;
    try {
      for (const piece of reply.pieces ?? []) yield piece;
      if (reply.bodyError !== undefined) throw reply.bodyError;
      finished = true;
    } finally {
      if (!finished && reply.bodyError === undefined) transport.abandoned += 1;
    }
  }
  return transport;
}

/** Cuts a text into pieces at the given offsets. */
export function splitAt(text: string, ...offsets: number[]): string[] {
  const pieces: string[] = [];
  let from = 0;
  for (const at of offsets) {
    pieces.push(text.slice(from, at));
    from = at;
  }
  pieces.push(text.slice(from));
  return pieces.filter((p) => p !== "");
}

/** Every piece of one character long: the most awkward split there is. */
export function charByChar(text: string): string[] {
  return text.split("");
}

export async function collect<T>(sequence: AsyncIterable<T>): Promise<T[]> {
  const items: T[] = [];
  for await (const item of sequence) items.push(item);
  return items;
}

export async function failure(promise: Promise<unknown>): Promise<unknown> {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  throw new Error("expected a failure");
}
