import type { Transport, TransportRequest, TransportResponse } from "../host/transport";
import {
  aboutModel,
  atEndpoint,
  endedEarly,
  parseRetryAfter,
  ProviderError,
  statusToCode,
  toProviderError,
  UNREADABLE_RESPONSE,
} from "./errors";

export async function readAll(body: AsyncIterable<string>): Promise<string> {
  let text = "";
  for await (const piece of body) text += piece;
  return text;
}

export function joinUrl(base: string, path: string): string {
  return `${base.replace(/\/+$/, "")}/${path.replace(/^\/+/, "")}`;
}

/** The sentence a provider put in its error body, or the start of the body. */
export function errorBodyMessage(body: string): string {
  if (!body) return "";
  try {
    const parsed: unknown = JSON.parse(body);
    if (parsed && typeof parsed === "object") {
      const { error, message } = parsed as { error?: unknown; message?: unknown };
      if (typeof error === "string") return error;
      if (error && typeof error === "object" && typeof (error as { message?: unknown }).message === "string") {
        return (error as { message: string }).message;
      }
      if (typeof message === "string") return message;
    }
  } catch {
    // Not JSON: the body itself is the best text there is.
  }
  return body.slice(0, 300);
}

const MODEL_MISSING = /model\b[\s\S]*\bnot found|no such model|does not exist|model_not_found/i;
// Some providers answer a bad key with 400 rather than 401.
const KEY_REJECTED = /api[_ -]?key|invalid x-api-key|authentication/i;

async function errorFor(provider: string, response: TransportResponse): Promise<ProviderError> {
  let body = "";
  try {
    body = await readAll(response.body);
  } catch {
    body = "";
  }
  const text = errorBodyMessage(body) || `HTTP ${response.status}`;
  let code = statusToCode(response.status);
  if (MODEL_MISSING.test(text)) code = "model_not_found";
  if (response.status === 400 && KEY_REJECTED.test(text)) code = "auth";
  return new ProviderError(code, provider, text, response.status, parseRetryAfter(response.headers["retry-after"]));
}

/** The response when it is a success; any other outcome as a `ProviderError`. */
export async function send(transport: Transport, request: TransportRequest): Promise<TransportResponse> {
  let response: TransportResponse;
  try {
    response = await transport.request(request);
  } catch (error) {
    throw atEndpoint(toProviderError(request.provider, error), request.url);
  }
  if (response.status >= 200 && response.status <= 299) return response;
  throw atEndpoint(await errorFor(request.provider, response), request.url);
}

export async function sendJson<T = unknown>(transport: Transport, request: TransportRequest): Promise<T> {
  const response = await send(transport, request);
  let text: string;
  try {
    text = await readAll(response.body);
  } catch (error) {
    throw toProviderError(request.provider, error);
  }
  try {
    return JSON.parse(text) as T;
  } catch {
    throw new ProviderError("server", request.provider, UNREADABLE_RESPONSE);
  }
}

/**
 * The body of a reply whose head has come: a connection lost now is a reply
 * the server ended early, never a server that could not be reached.
 */
export async function* replyBody(provider: string, url: string, body: AsyncIterable<string>): AsyncGenerator<string, void, undefined> {
  try {
    for await (const piece of body) yield piece;
  } catch (error) {
    throw endedEarly(toProviderError(provider, error), url);
  }
}

/**
 * Passes a sequence through, turning whatever it throws into a `ProviderError`;
 * with `model`, the error is about that model.
 */
export async function* guardStream<T>(
  provider: string,
  sequence: AsyncIterable<T>,
  model?: string,
): AsyncGenerator<T, void, undefined> {
  try {
    for await (const item of sequence) yield item;
  } catch (error) {
    const failure = toProviderError(provider, error);
    throw model === undefined ? failure : aboutModel(failure, model);
  }
}
