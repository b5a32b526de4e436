export type ProviderErrorCode =
  | "unreachable"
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

/** The error a provider request ends with; its message never carries a key. */
export class ProviderError extends Error {
  override readonly name = "ProviderError";
  readonly code: ProviderErrorCode;
  readonly provider: string;
  readonly status?: number;
  readonly retryAfter?: number;

  constructor(code: ProviderErrorCode, provider: string, message: string, status?: number, retryAfter?: number) {
    super(redactSecrets(message));
    this.code = code;
    this.provider = provider;
    this.status = status;
    this.retryAfter = retryAfter;
  }

  get userMessage(): string {
    switch (this.code) {
      case "unreachable":
        return this.provider === "ollama"
          ? "I can't reach Ollama. Make sure it's installed and running."
          : "I can't reach the AI provider. Check your internet connection.";
      case "auth":
        return "The API key was rejected. Check it in AI settings.";
      case "rate_limit":
        return this.retryAfter === undefined
          ? "The provider is rate-limiting requests. Try again shortly."
          : `The provider is rate-limiting requests. Try again in about ${Math.ceil(this.retryAfter)}s.`;
      case "model_not_found":
        return "That model isn't available. Pick another one in AI settings.";
      case "timeout":
        return "The request timed out.";
      case "cancelled":
        return "Stopped.";
      default:
        return this.message;
    }
  }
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
