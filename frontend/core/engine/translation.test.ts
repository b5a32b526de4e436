import { describe, expect, it } from "vitest";
import { FakeProvider } from "./fake-provider";
import { LlmTranslator } from "./translation";

describe("LlmTranslator", () => {
  it.each([
    ["Hello", "en", "en"],
    ["   ", "en", "hi"],
  ])("returns %j unchanged from %s to %s without a request", async (text, from, to) => {
    const provider = new FakeProvider();
    expect(await new LlmTranslator(provider, "m").translate(text, from, to)).toBe(text);
    expect(provider.requests).toHaveLength(0);
  });

  it("asks for Devanagari when translating to Hindi and trims the answer", async () => {
    const provider = new FakeProvider([FakeProvider.reply("\n नमस्ते", "\n\n")]);
    const signal = new AbortController().signal;
    expect(await new LlmTranslator(provider, "llama").translate("Hello", "en", "hi", signal)).toBe("नमस्ते");
    const [request] = provider.requests;
    expect(request).toMatchObject({ model: "llama", temperature: 0.2, signal });
    expect(request.maxTokens).toBeUndefined();
    expect(request.messages).toEqual([
      {
        role: "system",
        content:
          "Translate the user's text from English to Hindi. Use Devanagari script. Output only the translation, with no notes or quotes.",
      },
      { role: "user", content: "Hello" },
    ]);
  });

  it("leaves the script sentence out for English", async () => {
    const provider = new FakeProvider([FakeProvider.reply("Hi")]);
    await new LlmTranslator(provider, "m").translate("नमस्ते", "hi", "en");
    expect(provider.requests[0].messages[0].content).toBe(
      "Translate the user's text from Hindi to English. Output only the translation, with no notes or quotes.",
    );
  });
});
