import { PLATFORM_TEXTS } from "../platform-texts";
import { isLoopbackHost } from "./endpoint";
import { pagePath } from "../pages";

export type ProviderErrorCode =
  | "unreachable"
  // The reply had begun when the connection closed: the server was there.
  | "cut_off"
  // The server answered, then closed the reply before any of it came.
  | "ended_early"
  | "auth"
  | "rate_limit"
  | "model_not_found"
  | "timeout"
  | "cancelled"
  | "server"
  | "bad_request"
  | "unknown";

const REDACTED = "[redacted]";

/** Scrubs key-like texts from an error text before anyone can see or log it. */
export function redactSecrets(text: string): string {
  return text
    .replace(/sk-ant-[A-Za-z0-9_-]{8,}/g, REDACTED)
    .replace(/sk-[A-Za-z0-9_-]{16,}/g, REDACTED)
    .replace(/AIza[A-Za-z0-9_-]{20,}/g, REDACTED)
    .replace(/(bearer\s+)[A-Za-z0-9._~+/=-]{8,}/gi, `$1${REDACTED}`)
    .replace(/(x-api-key["']?\s*[:=]\s*["']?)[^\s"',}]+/gi, `$1${REDACTED}`)
    .replace(/(x-goog-api-key["']?\s*[:=]\s*["']?)[^\s"',}]+/gi, `$1${REDACTED}`)
    .replace(/([?&]key=)[^&\s]+/gi, `$1${REDACTED}`);
}

/** A failure's sentence as the outcome of attempt number `attempt` (2 or more). */
export function triedAgain(attempt: number, text: string): string {
  return `${attempt > 2 ? `Tried ${attempt} times` : "Tried again"}: ${text}`;
}

export const UNREADABLE_RESPONSE = "The provider returned an unreadable response.";

// Who answered, as a sentence begins with it.
const SERVER_NAMES: Readonly<Record<string, string>> = {
  ollama: "Ollama",
  openai: "OpenAI",
  anthropic: "Anthropic",
  gemini: "Google Gemini",
};

export const CUT_OFF_MESSAGE = "The reply was cut off before it was finished. Press Retry to ask again.";

/** The error a provider request ends with; its message never carries a key. */
export class ProviderError extends Error {
  override readonly name = "ProviderError";
  readonly code: ProviderErrorCode;
  readonly provider: string;
  readonly status?: number;
  readonly retryAfter?: number;
  /** The model the request named, where one did: "" when none was chosen. */
  readonly model?: string;
  /** Host and port of the endpoint when it is on this computer, as "127.0.0.1:1234". */
  readonly address?: string;

  constructor(
    code: ProviderErrorCode,
    provider: string,
    message: string,
    status?: number,
    retryAfter?: number,
    model?: string,
    address?: string,
  ) {
    super(redactSecrets(message));
    this.code = code;
    this.provider = provider;
    this.status = status;
    this.retryAfter = retryAfter;
    this.model = model;
    this.address = address;
  }

  /**
   * "I can't reach …", or "Still can't reach …" for a new attempt; `tries` says
   * how many there were. A server on this computer is named by its address: no
   * internet connection is involved.
   */
  private unreachable(lead: string, tries = ""): string {
    if (this.provider === "ollama") return `${lead} Ollama${tries}. Make sure it's installed and running.`;
    if (this.address) {
      return `${lead} ${PLATFORM_TEXTS.localModelServer(this.address)}${tries}. Make sure it's started.`;
    }
    return `${lead} the AI provider${tries}. Check your internet connection.`;
  }

  /**
   * What the failure of a new attempt at the same request says (`attempt` 2 for
   * the first Retry), so that a Retry that ends as before is seen to have run;
   * `before` is the code the attempt before failed with.
   */
  againMessage(attempt: number, before: string | null): string {
    const tries = attempt > 2 ? ` after ${attempt} tries` : "";
    if (this.code === before && this.code === "unreachable") return this.unreachable("Still can't reach", tries);
    if (this.code === before && this.code === "cut_off") return `The reply was cut off again${tries}. Press Retry to ask once more.`;
    if (this.code === before && this.code === "ended_early") {
      return `${this.server()} ended the reply early again${tries}. Press Retry to ask once more.`;
    }
    return triedAgain(attempt, this.userMessage);
  }

  /** The server that answered: by name, by its address on this computer, or as the model server. */
  private server(): string {
    const named = SERVER_NAMES[this.provider];
    if (named) return named;
    if (this.address) {
      const local = PLATFORM_TEXTS.localModelServer(this.address);
      return local.charAt(0).toUpperCase() + local.slice(1);
    }
    return "The model server";
  }

  /** A server's error answer, with the server's own words after what failed. */
  private answeredWithError(): string {
    if (this.message === UNREADABLE_RESPONSE) return this.message;
    const status = this.status === undefined ? "" : ` (HTTP ${this.status})`;
    const own = this.message.trim();
    if (own === "" || own === `HTTP ${this.status}`) return `${this.server()} answered with an error${status}.`;
    return `${this.server()} answered with an error${status}: ${own}`;
  }

  /** What a missing model's failure says, pointing to `where` the user picks another ("in Settings → AI & models"). */
  modelMissing(where: string): string {
    if (this.model === "") return `No model selected. Choose one ${where}.`;
    return this.model === undefined
      ? `That model isn't available. Pick another one ${where}.`
      : `The model “${this.model}” isn't available. Pick another one ${where}.`;
  }

  get userMessage(): string {
    switch (this.code) {
      case "unreachable":
        return this.unreachable("I can't reach");
      case "cut_off":
        return CUT_OFF_MESSAGE;
      case "ended_early":
        return `${this.server()} ended the reply before answering. Press Retry to ask again.`;
      case "auth":
        // Without a status the host refused before sending (no key saved, key
        // bound to another host); its sentence says what to do, "rejected" would not.
        return this.status === undefined ? this.message : `The API key was rejected. Check it in ${pagePath("ai")}.`;
      case "rate_limit":
        return this.retryAfter === undefined
          ? "The provider is rate-limiting requests. Try again shortly."
          : `The provider is rate-limiting requests. Try again in about ${Math.ceil(this.retryAfter)}s.`;
      case "model_not_found":
        return this.modelMissing(`in ${pagePath("ai")}`);
      case "timeout":
        return "The request timed out.";
      case "cancelled":
        return "Stopped.";
      case "server":
        return this.answeredWithError();
      default:
        return this.message;
    }
  }
}

/** The same failure, told as one about `model` (a missing model is then named). */
export function aboutModel(error: ProviderError, model: string): ProviderError {
  if (error.model !== undefined) return error;
  return new ProviderError(error.code, error.provider, error.message, error.status, error.retryAfter, model, error.address);
}

// The failures whose sentence names the server.
const NAMES_SERVER: ReadonlySet<ProviderErrorCode> = new Set(["unreachable", "server", "ended_early"]);

/** The same failure, told as one of a server at `url`: one on this computer is named by its address. */
export function atEndpoint(error: ProviderError, url: string): ProviderError {
  if (!NAMES_SERVER.has(error.code) || error.address !== undefined) return error;
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return error;
  }
  if (!isLoopbackHost(parsed.hostname)) return error;
  return new ProviderError(error.code, error.provider, error.message, error.status, error.retryAfter, error.model, parsed.host);
}

/** The failure of a reply that had begun to stream: one that could not go on is cut off, not unreachable. */
export function asCutOff(error: ProviderError): ProviderError {
  if (error.code !== "unreachable" && error.code !== "ended_early") return error;
  return new ProviderError("cut_off", error.provider, error.message, error.status, error.retryAfter, error.model, error.address);
}

/** A connection lost while the answer's body streams: the server was reached and ended its reply early. */
export function endedEarly(error: ProviderError, url: string): ProviderError {
  if (error.code !== "unreachable") return error;
  const ended = new ProviderError("ended_early", error.provider, error.message, error.status, error.retryAfter, error.model, error.address);
  return atEndpoint(ended, url);
}

/** A transport's request ran past its time limit. */
export class TimeoutError extends Error {
  override readonly name = "TimeoutError";

  constructor(message = "Request timed out") {
    super(message);
  }
}

/** The error a cancelled request fails with. */
export function abortError(): Error {
  const error = new Error("The operation was aborted");
  error.name = "AbortError";
  return error;
}

export function statusToCode(status: number): ProviderErrorCode {
  if (status === 401 || status === 403) return "auth";
  if (status === 404) return "model_not_found";
  if (status === 408) return "timeout";
  if (status === 429) return "rate_limit";
  if (status >= 500) return "server";
  if (status >= 400 && status <= 499) return "bad_request";
  return "unknown";
}

/** Seconds to wait from a "retry-after" value: a number of seconds or a date. */
export function parseRetryAfter(value: string | null | undefined, now = Date.now()): number | undefined {
  if (value === undefined || value === null || value.trim() === "") return undefined;
  const seconds = Number(value);
  // A negative delay means "now"; shown as such it would read "in about -5s".
  if (Number.isFinite(seconds)) return Math.max(0, seconds);
  const at = Date.parse(value);
  if (Number.isNaN(at)) return undefined;
  return Math.max(0, (at - now) / 1000);
}

function errorName(error: unknown): string {
  return error instanceof Error || (typeof error === "object" && error !== null && "name" in error)
    ? String((error as { name: unknown }).name)
    : "";
}

function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (typeof error === "object" && error !== null && "message" in error) {
    const { message } = error as { message: unknown };
    return typeof message === "string" ? message : "";
  }
  return "";
}

/** Whatever a request or stream threw, as the error the user gets to see. */
export function toProviderError(provider: string, error: unknown): ProviderError {
  if (error instanceof ProviderError) return error;
  const name = errorName(error);
  if (error instanceof TimeoutError || name === "TimeoutError") return new ProviderError("timeout", provider, "Request timed out");
  if (name === "AbortError" || name === "CancelledError") return new ProviderError("cancelled", provider, "Request cancelled");
  const message = errorText(error);
  if (/timed? ?out/i.test(message)) return new ProviderError("timeout", provider, message);
  return new ProviderError("unreachable", provider, message || "Network error");
}
