import { ProviderError } from "../../../../core";
import { failureText } from "../common/errors";

/** A failure as the AI page tells it: a missing model is picked right here, not on the page it names. */
export function aiPageFailure(error: unknown): string {
  if (error instanceof ProviderError && error.code === "model_not_found") return error.modelMissing("on this page");
  return failureText(error);
}

/** The same failure as an error whose message is the AI page's sentence, for work whose failure is shown as it is. */
export function asAiPageFailure(error: unknown): unknown {
  return error instanceof ProviderError && error.code === "model_not_found" ? new Error(aiPageFailure(error)) : error;
}
