import { ProviderError, SearchError } from "../../../../core";

/** What a failure says to the user: a provider's or search service's own sentence, else the error's text. */
export function failureText(error: unknown): string {
  if (error instanceof ProviderError || error instanceof SearchError) return error.userMessage;
  if (error instanceof Error && error.message !== "") return error.message;
  return typeof error === "string" && error !== "" ? error : "Something went wrong.";
}
