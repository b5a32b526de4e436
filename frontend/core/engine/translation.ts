// Caption translation through the model the user chats with.
import type { LlmProvider } from "./provider-types";

export const LANGUAGE_NAMES: Record<string, string> = { en: "English", hi: "Hindi" };

const languageName = (code: string): string => LANGUAGE_NAMES[code] ?? code;

export class LlmTranslator {
  readonly id = "llm";

  constructor(
    readonly provider: LlmProvider,
    readonly model: string,
  ) {}

  async translate(text: string, from: string, to: string, signal?: AbortSignal): Promise<string> {
    if (from === to || text.trim() === "") return text;
    const instruction =
      `Translate the user's text from ${languageName(from)} to ${languageName(to)}. ` +
      (to === "hi" ? "Use Devanagari script. " : "") +
      "Output only the translation, with no notes or quotes.";
    let out = "";
    for await (const event of this.provider.streamChat({
      model: this.model,
      temperature: 0.2,
      signal,
      messages: [
        { role: "system", content: instruction },
        { role: "user", content: text },
      ],
    })) {
      if (event.type === "delta") out += event.text;
    }
    return out.trim();
  }
}
