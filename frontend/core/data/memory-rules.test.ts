// @vitest-environment node
import { describe, expect, it } from "vitest";
import { ENGINES, manualClock } from "./fixtures";
import {
  categorize,
  describeSave,
  extractProjectName,
  findConflict,
  findForgetTarget,
  parseForgetRequest,
  parseRememberRequest,
  retrieveMemories,
  saveExplicitMemory,
  selectRelevantMemories,
  sensitiveReason,
} from "./memory-rules";
import type { MemoryItem } from "./records";
import { MavoRepository } from "./repository";
import { openFtsDb } from "./test-db";

const T0 = Date.UTC(2025, 5, 1, 9, 0, 0);
const DAY = 86_400_000;

function memory(id: number, content: string, extra: Partial<MemoryItem> = {}): MemoryItem {
  return {
    id, category: "personal", title: "", content, sourceType: "user_explicit", sourceReference: null, projectId: null,
    createdAt: T0, updatedAt: T0, lastAccessedAt: null, expiresAt: null, userConfirmed: true, sensitivity: "normal",
    accessCount: 0, ...extra,
  };
}

async function ftsRepo() {
  const clock = manualClock(T0);
  const repo = new MavoRepository(openFtsDb(), clock.now);
  await repo.migrate();
  return { repo, clock };
}

describe("parseRememberRequest", () => {
  it.each([
    ["Remember that my sister's birthday is on 4 May.", "my sister's birthday is on 4 May"],
    ["hey Mavo, please remember I like tea!!", "I like tea"],
    ["ok mavo: could you keep in mind: the gate code changes monthly", "the gate code changes monthly"],
    ["Don't forget this - dinner with Sam on Friday", "dinner with Sam on Friday"],
    ["dont forget that\nthe car is in for service", "the car is in for service"],
    ["Memorise: I sleep late ...", "I sleep late"],
    ["note down my locker is 42", "my locker is 42"],
    ["remember ok.", null], // a fact of fewer than 3 characters
    ["remember", null],
    ["Remembering names is hard for me", null],
    ["I remember that day", null],
    ["what do you remember?", null],
  ])("%j gives %j", (text, expected) => {
    expect(parseRememberRequest(text)).toBe(expected);
  });
});

describe("parseForgetRequest", () => {
  it.each([
    ["forget that I like jazz.", "I like jazz"],
    ["Hey mavo, please forget about my old address?!", "my old address"],
    ["stop remembering my shoe size", "my shoe size"],
    ["delete the memory about the trip to Rome", "the trip to Rome"],
    ["hi forget my shoe size", null], // "hi" is no greeting here
    ["forget it", null], // a dismissal, not a target
    ["Forget about it!", null],
    ["forget that", null],
    ["forget this.", null],
    ["forget me", null],
    ["forget", null],
  ])("%j gives %j", (text, expected) => {
    expect(parseForgetRequest(text)).toBe(expected);
  });
});

describe("findForgetTarget", () => {
  it.each(ENGINES)("deletes only a memory holding every word of the target on $name", async ({ open }) => {
    const repo = new MavoRepository(await open(), () => T0);
    await repo.migrate();
    await repo.addMemory("My cat likes tuna");
    const dog = await repo.addMemory("My dog Rex likes long walks");
    await repo.addMemory("Rex is also the name of my uncle");
    expect((await findForgetTarget(repo, "my dog Rex"))?.id).toBe(dog);
    // No memory holds both words: nothing, not the cat or the uncle.
    expect(await findForgetTarget(repo, "cat Rex")).toBeNull();
    // Fallback: content containing the whole target.
    expect((await findForgetTarget(repo, "likes long"))?.id).toBe(dog);
    expect(await findForgetTarget(repo, "   ")).toBeNull();
  });
});

describe("sensitiveReason", () => {
  it.each([
    ["my password is hunter2", "passwords and codes"],
    ["the PIN is 4321", "passwords and codes"],
    ["my one-time code arrives by text", "passwords and codes"],
    ["the OTP came late", "passwords and codes"],
    ["use API-KEY abc", "API keys and tokens"],
    ["my key is sk-abcd1234efgh", "API keys and tokens"],
    ["AIzaSyA1b2C3d4_e5-f6", "API keys and tokens"],
    // Today's key formats carry "-" and "_" after the prefix.
    ["remember my openai key is sk-proj-Ab12_cd34-EF56", "API keys and tokens"],
    ["my claude key is sk-ant-api03-xY9_kL2-mN4", "API keys and tokens"],
    ["the service account uses sk-svcacct-Q1w2E3r4_T5", "API keys and tokens"],
    ["Bearer abc", "API keys and tokens"],
    ["card 4111 1111 1111 1111 card number", "card or account numbers"],
    ["account 12345678901234", "card or account numbers"],
    ["Mavo, please remember which bank account I use for rent", "financial or government ID details"],
    ["my SSN is private", "financial or government ID details"],
    ["the spinning class is on Monday", null],
    ["the topic is passwords in general", null], // whole words only
    ["sk-short", null],
    ["call 555 1234 567", null], // 10 digits
    ["flight 1234567890123x", null], // not a word of its own
  ])("%j gives %j", (text, expected) => {
    expect(sensitiveReason(text)).toBe(expected);
  });
});

describe("categorize and extractProjectName", () => {
  it.each([
    ["I prefer short answers", [], "preference", null],
    ["Please reply in French", [], "preference", null],
    ["keep your replies brief for Orion", ["Orion"], "preference", "Orion"],
    ["the orion launch slipped", ["", "Orion"], "project", "Orion"],
    ["the release is next week", [], "project", null],
    ["I have a happy dog", [], "personal", null],
    ["approval comes soon", [], "personal", null], // "app" only as a whole word
  ])("%j against %j is %s / %j", (text, names, category, project) => {
    expect(categorize(text, names)).toEqual({ category, project });
  });

  it.each([
    ["the Orion app crashes", "Orion"],
    ["our Big Data thesis is due", "Big Data"],
    ["I work on project called “Nebula.js”", "Nebula.js"],
    ["deadline for project Orion.", "Orion"],
    ["the orion app", null], // the name must be capitalized
    ["The Orion app", null], // "the" is lower case
    ["project x", null],
  ])("%j names %j", (text, expected) => {
    expect(extractProjectName(text)).toBe(expected);
  });
});

describe("findConflict", () => {
  const stored = [memory(1, "I prefer short answers"), memory(2, "My favourite colour is green"), memory(3, "Lives in Paris")];
  it.each([
    ["I prefer very short answers", 1], // one word apart
    ["My favourite colour is blue", 2],
    ["Lives in Berlin now", null],
    ["", null],
  ])("%j conflicts with %j", (text, id) => {
    expect(findConflict(text, stored)?.id ?? null).toBe(id);
  });

  it("prefers the highest overlap and the earlier memory on ties", () => {
    const list = [memory(1, "dog named Rex"), memory(2, "dog named Rex"), memory(3, "dog named Rex fast")];
    expect(findConflict("dog named Rex fast", list)?.id).toBe(3);
    expect(findConflict("dog named Rex", list)?.id).toBe(1);
  });
});

describe.each(ENGINES)("saveExplicitMemory on $name", ({ open }) => {
  async function repo() {
    const clock = manualClock(T0);
    const r = new MavoRepository(await open(), clock.now);
    await r.migrate();
    return { r, clock };
  }

  it("saves, turns the reply to the user, and keeps the conversation reference", async () => {
    const { r } = await repo();
    const fact = parseRememberRequest("Remember that my sister's birthday is on 4 May.")!;
    const result = await saveExplicitMemory(r, fact, { enabled: true, conversationId: 12 });
    expect(result.status).toBe("saved");
    if (result.status !== "saved") return;
    expect(result.item).toMatchObject({
      content: "my sister's birthday is on 4 May",
      category: "personal",
      sourceType: "user_explicit",
      sourceReference: "conversation:12",
      userConfirmed: true,
    });
    expect(describeSave(result)).toBe(
      "Got it, I'll remember that your sister's birthday is on 4 May. You can review or delete it in Mavo → Memory.",
    );
  });

  it("updates a preference that differs by one word and shows both texts", async () => {
    const { r, clock } = await repo();
    const first = await saveExplicitMemory(r, "I prefer short answers", { enabled: true });
    expect(first.status).toBe("saved");
    expect(describeSave(first)).toMatch(/^Got it, I'll remember that you prefer short answers\./);
    clock.advance(1000);
    const second = await saveExplicitMemory(r, "I prefer very short answers", { enabled: true });
    expect(second).toMatchObject({ status: "updated", previous: "I prefer short answers" });
    expect(describeSave(second)).toBe("Updated what I remembered: “I prefer short answers” → “I prefer very short answers”.");
    expect(await r.listMemories()).toHaveLength(1);
    expect((await r.listMemories())[0].updatedAt).toBe(T0 + 1000);
  });

  it("reports duplicates, also differently cased", async () => {
    const { r } = await repo();
    await saveExplicitMemory(r, "I love hiking", { enabled: true });
    for (const text of ["I love hiking", "  i LOVE hiking "]) {
      const result = await saveExplicitMemory(r, text, { enabled: true });
      expect(result.status).toBe("duplicate");
      expect(describeSave(result)).toBe("I already have that saved.");
    }
  });

  it("files a statement naming the Orion app under a new project", async () => {
    const { r } = await repo();
    const result = await saveExplicitMemory(r, "the Orion app needs a dark mode", { enabled: true });
    const [project] = await r.listProjects();
    expect(project.name).toBe("Orion");
    expect(result).toMatchObject({ status: "saved", item: { category: "project", projectId: project.id } });
    // A known project is found by name in any case.
    const again = await saveExplicitMemory(r, "ORION ships in June", { enabled: true });
    expect(again).toMatchObject({ status: "saved", item: { category: "project", projectId: project.id } });
  });

  it.each([
    ["Mavo, please remember which bank account I use for rent", "financial or government ID details"],
    ["my card number is 4111 1111 1111 1111", "card or account numbers"],
  ])("rejects %j", async (text, reason) => {
    const { r } = await repo();
    const result = await saveExplicitMemory(r, text, { enabled: true });
    expect(result).toEqual({ status: "rejected", reason });
    expect(describeSave(result)).toBe(
      `I won't store ${reason} in memory, for your safety. Keep those in a password manager instead.`,
    );
    expect(await r.listMemories()).toEqual([]);
  });

  it("stores nothing while memory is off", async () => {
    const { r } = await repo();
    const result = await saveExplicitMemory(r, "I like tea", { enabled: false });
    expect(describeSave(result)).toBe("Memory is turned off, so I can't save that. You can turn it on in Mavo → Memory.");
    expect(await r.listMemories()).toEqual([]);
  });
});

describe("selectRelevantMemories", () => {
  const prefs = [1, 2, 3, 4].map((i) => memory(i, `preference ${i}`, { category: "preference" }));
  const others = [
    memory(10, "Working on the Orion projects", { updatedAt: T0 - DAY }),
    memory(11, "Orion ships in June with the new billing projects and lots of other words here"),
    memory(12, "Has a cat"),
    memory(13, "Orion standup at 10", { updatedAt: T0 }),
  ];

  it("puts at most half the places' preferences first, then the best matches, dropping unrelated ones", () => {
    const chosen = selectRelevantMemories([...prefs, ...others], "How is my Orion project going?", 5);
    expect(chosen.map((m) => m.id)).toEqual([1, 2, 3, 10, 11]);
  });

  it.each([0, -1])("gives nothing for max %i", (max) => {
    expect(selectRelevantMemories(others, "Orion", max)).toEqual([]);
  });
});

describe("retrieveMemories", () => {
  it("returns every memory, newest first, when there are no more than max", async () => {
    const { repo, clock } = await ftsRepo();
    for (const text of ["one thing", "two things", "three things"]) {
      await repo.addMemory(text);
      clock.advance(1000);
    }
    const chosen = await retrieveMemories(repo, "unrelated question", { max: 8 });
    expect(chosen.map((m) => m.content)).toEqual(["three things", "two things", "one thing"]);
    expect((await repo.listMemories()).every((m) => m.accessCount === 1 && m.lastAccessedAt === T0 + 3000)).toBe(true);
  });

  it("answers who am I with personal, preference and project memories only", async () => {
    const { repo } = await ftsRepo();
    await repo.addMemory("Name is Priya", { category: "personal" });
    await repo.addMemory("Likes short replies", { category: "preference" });
    await repo.addMemory("Orion ships soon", { category: "project" });
    for (let i = 0; i < 3; i++) await repo.addMemory(`Talked about item ${i}`, { category: "conversation" });
    await repo.addMemory("Buy milk", { category: "task" });
    const chosen = await retrieveMemories(repo, "Who am I?", { max: 4 });
    expect(chosen.map((m) => m.category).sort()).toEqual(["personal", "preference", "project"]);
  });

  it("collects the naming memory, recent preferences and the scored matches", async () => {
    const { repo, clock } = await ftsRepo();
    const orion = await repo.upsertProject("Orion");
    await repo.addMemory("Please call me Sam", { category: "preference" });
    await repo.addMemory("Budget review for marketing", { category: "project" });
    const project = await repo.addMemory("Budget for Orion servers", { category: "project", projectId: orion });
    clock.advance(60 * DAY);
    await repo.addMemory("Prefers metric units", { category: "preference" });
    await repo.addMemory("Budget planning happens in March");
    for (let i = 0; i < 6; i++) await repo.addMemory(`Unrelated note ${i}`);
    const chosen = await retrieveMemories(repo, "what is the budget?", { max: 4, projectId: orion });
    expect(chosen.map((m) => m.content)).toEqual([
      "Please call me Sam",
      "Prefers metric units",
      "Budget for Orion servers",
      "Budget planning happens in March",
    ]);
    expect((await repo.getMemory(project))?.accessCount).toBe(1);
    expect(await retrieveMemories(repo, "budget", { max: 0 })).toEqual([]);
  });
});
