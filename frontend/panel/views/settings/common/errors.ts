import { ProviderError } from "../../../../core";

/** What a failure says to the user: a provider's own sentence, else the error's text. */
export function failureText(error: unknown): string {
  if (error instanceof ProviderError) return error.userMessage;
  if (error instanceof Error) return error.message;
  return String(error);
}
