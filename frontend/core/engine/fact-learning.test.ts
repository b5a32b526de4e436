// @vitest-environment node
import { describe, expect, it } from "vitest";
import { FakeProvider } from "./fake-provider";
import { extractFacts, FACT_PROMPT, mightContainFact, parseFacts, storeLearnedFacts } from "./fact-learning";
import { testRepo } from "./test-repo";

describe("mightContainFact", () => {
  it.each([
    ["What time is it in Tokyo?", false],
    ["ok", false],
    ["I'm studying for the CA exams in May", true],
    ["Do you know my sister?", false],
    ["Do I have time, my friend", true],
    ["The weather is nice today", false],
    ["We shipped our release", true],
    [`I ${"x".repeat(1500)}`, false],
  ])("%s → %s", (text, expected) => {
    expect(mightContainFact(text)).toBe(expected);
  });
});

describe("parseFacts", () => {
  it.each([
    ["NONE", []],
    ["  none - nothing lasting here\n- The user likes tea", []],
    ["NONEXISTENT\n- The user likes tea", ["The user likes tea"]],
    [
      "Facts:\n- The user is a nurse\nThe user has a dog\n* The   user   likes jazz\n• the user lives in Pune\n- The user owns a bike\n- The user plays chess\n- The user sings",
      ["The user is a nurse", "The user likes jazz", "the user lives in Pune", "The user owns a bike"],
    ],
    ["- She likes tea\n- User x is nice\n-The user likes tea\n- The username is x1", []],
  ])("%j", (answer, facts) => {
    expect(parseFacts(answer)).toEqual(facts);
  });
});

describe("extractFacts", () => {
  it("asks the model with the fixed prompt, no warmth and a short budget", async () => {
    const provider = new FakeProvider([FakeProvider.reply("- The user ", "is a nurse")]);
    const facts = await extractFacts(provider, "llama3.2", `I am a nurse ${"y".repeat(1300)}`, undefined, { keepAlive: "5m" });
    expect(facts).toEqual(["The user is a nurse"]);
    const request = provider.requests[0];
    expect(request).toMatchObject({ model: "llama3.2", temperature: 0, maxTokens: 120, local: { keepAlive: "5m" } });
    expect(request.messages[0]).toEqual({ role: "system", content: FACT_PROMPT });
    const user = request.messages[1].content;
    expect(user.startsWith('USER message:\n"""I am a nurse')).toBe(true);
    expect(user.length).toBe('USER message:\n""""""'.length + 1200);
  });
});

describe("storeLearnedFacts", () => {
  it("saves new facts unconfirmed with the conversation reference, skipping sensitive and known ones", async () => {
    const { repo } = await testRepo();
    await repo.addMemory("The user likes green tea", { userConfirmed: true });
    const result = await storeLearnedFacts(
      repo,
      ["The user likes green tea", "The user has account number 1234 5678 9012 3456", "The user would like you to reply briefly"],
      7,
    );
    expect(result.updated).toEqual([]);
    expect(result.saved).toHaveLength(1);
    expect(result.saved[0]).toMatchObject({
      content: "The user would like you to reply briefly",
      category: "preference",
      sourceType: "mavo_learned",
      sourceReference: "conversation:7",
      userConfirmed: false,
    });
  });

  it("replaces a conflicting unconfirmed memory and leaves it unconfirmed", async () => {
    const { repo } = await testRepo();
    const id = await repo.addMemory("The user works at Acme as a designer", { sourceType: "mavo_learned", userConfirmed: false });
    const result = await storeLearnedFacts(repo, ["The user works at Acme as a developer"], null);
    expect(result.updated.map((m) => [m.id, m.content, m.userConfirmed])).toEqual([
      [id, "The user works at Acme as a developer", false],
    ]);
  });

  it.each(["user_explicit", "mavo_learned", "mavo_suggested"])(
    "never overwrites a confirmed memory whose source is %s",
    async (sourceType) => {
      const { repo } = await testRepo();
      const id = await repo.addMemory("The user works at Acme as a designer", { sourceType, userConfirmed: true });
      const result = await storeLearnedFacts(repo, ["The user works at Acme as a developer"], null);
      expect(result).toEqual({ saved: [], updated: [] });
      expect((await repo.getMemory(id))?.content).toBe("The user works at Acme as a designer");
    },
  );
});
