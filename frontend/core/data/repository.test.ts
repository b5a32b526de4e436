// @vitest-environment node
import { readFileSync, writeFileSync } from "node:fs";
import { describe, expect, it, vi } from "vitest";
import type { DbHandle } from "../host/host-api";
import { ENGINES, loadVersion1, manualClock } from "./fixtures";
import { MavoRepository } from "./repository";
import { openFtsDb } from "./test-db";

const T0 = Date.UTC(2025, 2, 10, 12, 0, 0); // 2025-03-10 12:00 UTC
const DAY = 86_400_000;
const GOLDEN = new URL("./export.golden.json", import.meta.url);

async function setUp(open: () => Promise<DbHandle>, start = T0) {
  const db = await open();
  const clock = manualClock(start);
  const repo = new MavoRepository(db, clock.now);
  await repo.migrate();
  return { db, clock, repo };
}

describe.each(ENGINES)("MavoRepository on $name", ({ open }) => {
  it("titles a conversation from its first user message only", async () => {
    const { repo, clock } = await setUp(open);
    const id = await repo.createConversation();
    await repo.addMessage(id, "assistant", "Hello there, how can I help?");
    expect((await repo.listConversations())[0].title).toBe("");
    clock.advance(1000);
    await repo.addMessage(id, "user", "Plan my week:\n\tgym on Monday,\n  dentist Tuesday and a long list of other errands 😀 to run");
    await repo.addMessage(id, "user", "And something else");
    const [conversation] = await repo.listConversations();
    expect(conversation.title).toBe("Plan my week: gym on Monday, dentist Tuesday and a long list");
    expect(conversation.title.length).toBeLessThanOrEqual(60);
    expect(conversation).toMatchObject({ messageCount: 3, updatedAt: T0 + 1000, createdAt: T0 });
  });

  it("cuts texts without splitting a surrogate pair", async () => {
    const { repo } = await setUp(open);
    const emojiAt = (n: number) => "x".repeat(n - 1) + "😀" + "tail";
    const conversation = await repo.createConversation(emojiAt(120));
    expect((await repo.listConversations())[0].title).toBe("x".repeat(119));
    await repo.addMessage(conversation, "user", "y");
    const memory = await repo.getMemory(await repo.addMemory(emojiAt(500)));
    expect(memory?.content).toBe("x".repeat(499));
    const task = await repo.addTask(emojiAt(200));
    expect((await repo.listTasks()).find((t) => t.id === task)?.title).toBe("x".repeat(199));
    await repo.logAction("t", { text: emojiAt(1990) }, "executed", emojiAt(500));
    const [action] = await repo.listActions();
    expect(action.args.isWellFormed() && action.detail.isWellFormed()).toBe(true);
    expect(action.detail).toBe("x".repeat(499));
  });

  it("returns the last messages oldest first and finds conversations by message time", async () => {
    const { repo, clock } = await setUp(open);
    const a = await repo.createConversation("a");
    const b = await repo.createConversation("b");
    for (let i = 1; i <= 5; i++) {
      clock.advance(1000);
      await repo.addMessage(i % 2 ? a : b, "user", `message ${i}`, i === 5 ? { provider: "ollama", model: "m" } : {});
    }
    expect((await repo.getMessages(a, 2)).map((m) => m.content)).toEqual(["message 3", "message 5"]);
    expect((await repo.getMessages(a))[2]).toMatchObject({ provider: "ollama", model: "m" });
    expect((await repo.getMessages(b))[0]).toMatchObject({ provider: null, model: null });
    expect((await repo.conversationsBetween(T0 + 1500, T0 + 2500)).map((c) => c.id)).toEqual([b]);
    expect((await repo.conversationsBetween(T0, T0 + 10_000)).map((c) => c.id)).toEqual([b, a]);
  });

  it("searches messages by any of the question's words", async () => {
    const { repo } = await setUp(open);
    const c = await repo.createConversation();
    await repo.addMessage(c, "user", "My dentist appointment is on Tuesday");
    await repo.addMessage(c, "assistant", "Noted the DENTIST visit");
    await repo.addMessage(c, "user", "Nothing related");
    const found = await repo.searchMessages("when is the dentist?");
    expect(found.map((m) => m.content).sort()).toEqual(["My dentist appointment is on Tuesday", "Noted the DENTIST visit"]);
    expect(await repo.searchMessages("is it on?")).toEqual([]);
  });

  it("lists conversations a page at a time, with their count", async () => {
    const { repo, clock } = await setUp(open);
    for (let i = 1; i <= 5; i++) {
      clock.advance(1000);
      await repo.createConversation(`c${i}`);
    }
    const titles = async (limit: number, offset?: number) => (await repo.listConversations(limit, offset)).map((c) => c.title);
    expect(await titles(2)).toEqual(["c5", "c4"]);
    expect(await titles(2, 2)).toEqual(["c3", "c2"]);
    expect(await titles(2, 4)).toEqual(["c1"]);
    expect(await titles(2, 9)).toEqual([]);
    expect(await repo.countConversations()).toBe(5);
  });

  it("finds conversations by title first, then by their messages' text", async () => {
    const { repo, clock } = await setUp(open);
    const trip = await repo.createConversation("Trip to Goa");
    clock.advance(1000);
    const chat = await repo.createConversation("Weekend plans");
    await repo.addMessage(chat, "user", "Should we go to goa or stay home?");
    await repo.addMessage(chat, "assistant", "Goa sounds lovely");
    clock.advance(1000);
    const other = await repo.createConversation("100% sure_thing");
    await repo.addMessage(other, "user", "nothing related");
    const found = async (text: string, limit?: number) => (await repo.searchConversations(text, limit)).map((c) => c.id);
    expect(await found("goa")).toEqual([trip, chat]);
    expect(await found("goa", 1)).toEqual([trip]);
    expect(await found("% sure_")).toEqual([other]);
    expect(await found("_")).toEqual([other]);
    expect(await found("   ")).toEqual([]);
    expect((await repo.searchConversations("lovely"))[0]).toMatchObject({ id: chat, messageCount: 2 });
    expect(await repo.countMessages(chat)).toBe(2);
  });

  // What was said, in conversations whose titles hold none of the words.
  const SAID = [
    ["Shop talk", ["I said hi to the new team", "Good morning to you too"]],
    ["Tech", ["What do you think about AI?", "AI will change how we work"]],
    ["Languages", ["Should I learn C or Rust?", "I'm learning Go this year"]],
    ["Numbers", ["The answer is 42", "R2 is a droid"]],
    ["Trip", ["明日は東京に行きます", "いいですね"]],
    ["Kyoto", ["京都の紅葉がきれい"]],
    ["Seoul", ["서울에서 만나요"]],
    ["Thai food", ["ผมชอบกินข้าว"]],
    ["Hindi", ["नमस्ते दुनिया"]],
    ["Harbour", ["the lighthouse on the cliff", "ça va très bien"]],
  ] as const;

  it.each([
    // Words of one or two letters, whole: never inside another word.
    ["AI", ["Tech"]],
    ["ai", ["Tech"]],
    ["Go", ["Languages"]],
    ["C", ["Languages"]],
    ["42", ["Numbers"]],
    ["r2", ["Numbers"]],
    ["ÇA", ["Harbour"]],
    // Scripts written without spaces, and words the index splits at their marks: found inside.
    ["東京", ["Trip"]],
    ["京", ["Kyoto", "Trip"]],
    ["紅葉", ["Kyoto"]],
    ["서울", ["Seoul"]],
    ["ข้าว", ["Thai food"]],
    ["नमस्ते", ["Hindi"]],
    // Mixed, and the longer words the index finds by their beginnings.
    ["AI, 東京?", ["Tech", "Trip"]],
    ["light", ["Harbour"]],
    ["learning rust", ["Languages"]],
    ["zebra", []],
  ])("finds %j in what was said", async (text, expected) => {
    const { repo, clock } = await setUp(open);
    for (const [title, lines] of SAID) {
      clock.advance(1000);
      const id = await repo.createConversation(title);
      for (const line of lines) await repo.addMessage(id, "assistant", line);
    }
    const titles = (await repo.searchConversations(text)).map((c) => c.title);
    expect(titles.sort()).toEqual([...expected].sort());
  });

  it.each([
    ["ai", ["AI news", "Aim high"]],
    ["GOA", ["Trip to Goa"]],
    ["c++", ["Learning C++"]],
    ["(draft)", ["Essay (draft)"]],
    ["sure_", ["100% sure_thing"]],
    ["über", ["Über den Ärger"]],
    ["ärger", ["Über den Ärger"]],
    ["東京", ["明日の東京"]],
    ["trip to", ["Trip to Goa"]],
  ])("finds %j at the start of a title word", async (text, expected) => {
    const { repo } = await setUp(open);
    const titles = ["AI news", "Thai food", "Aim high", "Trip to Goa", "Learning C++", "Tech", "Essay (draft)",
      "100% sure_thing", "Über den Ärger", "明日の東京", "Said hello"];
    for (const title of titles) await repo.createConversation(title);
    expect((await repo.searchConversations(text)).map((c) => c.title).sort()).toEqual([...expected].sort());
  });

  it("pages back through a conversation from a message", async () => {
    const { repo } = await setUp(open);
    const c = await repo.createConversation();
    const other = await repo.createConversation();
    const ids: number[] = [];
    for (let i = 1; i <= 7; i++) {
      ids.push(await repo.addMessage(c, "user", `line ${i}`));
      await repo.addMessage(other, "user", `elsewhere ${i}`);
    }
    const before = async (id: number, limit: number) => (await repo.getMessagesBefore(c, id, limit)).map((m) => m.content);
    expect(await before(ids[5], 3)).toEqual(["line 3", "line 4", "line 5"]);
    expect(await before(ids[2], 5)).toEqual(["line 1", "line 2"]);
    expect(await before(ids[0], 5)).toEqual([]);
  });

  it("lists memories a page at a time, with their count by category", async () => {
    const { repo, clock } = await setUp(open);
    for (let i = 1; i <= 5; i++) {
      clock.advance(1000);
      await repo.addMemory(`memory ${i}`, { category: i % 2 ? "personal" : "project" });
    }
    await repo.addMemory("gone soon", { expiresAt: T0 + 10_000 });
    clock.advance(20_000);
    const contents = async (query: Parameters<typeof repo.listMemories>[0]) => (await repo.listMemories(query)).map((m) => m.content);
    expect(await contents({ limit: 2, offset: 1 })).toEqual(["memory 4", "memory 3"]);
    expect(await contents({ limit: 2, offset: 1, category: "personal" })).toEqual(["memory 3", "memory 1"]);
    expect(await repo.countMemories()).toBe(5);
    expect(await repo.countMemories({ category: "project" })).toBe(2);
  });

  it("deletes one message, which is then neither listed nor found", async () => {
    const { repo } = await setUp(open);
    const c = await repo.createConversation();
    await repo.addMessage(c, "user", "tell me a story");
    const partial = await repo.addMessage(c, "assistant", "Once upon a time …");
    await repo.deleteMessage(partial);
    expect((await repo.getMessages(c)).map((m) => m.content)).toEqual(["tell me a story"]);
    expect(await repo.searchMessages("once upon")).toEqual([]);
    expect((await repo.listConversations())[0].messageCount).toBe(1);
  });

  it("matches words outside ASCII whatever their letter case", async () => {
    const { repo } = await setUp(open);
    const c = await repo.createConversation();
    await repo.addMessage(c, "user", "Über den Ärger mit dem Nachbarn");
    await repo.addMessage(c, "user", "ÇA VA, ÉLODIE?");
    await repo.addMessage(c, "user", "nothing here");
    expect((await repo.searchMessages("über ärger")).map((m) => m.content)).toEqual(["Über den Ärger mit dem Nachbarn"]);
    expect((await repo.searchMessages("élodie")).map((m) => m.content)).toEqual(["ÇA VA, ÉLODIE?"]);
  });

  it("treats a case-only different memory as the same one", async () => {
    const { repo, clock } = await setUp(open);
    const id = await repo.addMemory("  Likes green tea  ", { kind: "preference" });
    clock.advance(5000);
    expect(await repo.addMemory("LIKES GREEN TEA", { category: "personal" })).toBe(id);
    expect(await repo.getMemory(id)).toMatchObject({
      content: "Likes green tea",
      category: "preference",
      createdAt: T0,
      updatedAt: T0 + 5000,
    });
    await expect(repo.addMemory("   ")).rejects.toThrow("Memory is empty");
  });

  it("does not fold a new memory into an expired copy that is about to be purged", async () => {
    const { repo, clock } = await setUp(open);
    const old = await repo.addMemory("Parks on level 3", { expiresAt: T0 + 1000 });
    clock.advance(2000);
    const fresh = await repo.addMemory("Parks on level 3");
    expect(fresh).not.toBe(old);
    await repo.purgeExpired();
    expect((await repo.listMemories()).map((m) => m.id)).toEqual([fresh]);
  });

  it("fills memory fields from the options and patches them", async () => {
    const { repo, clock } = await setUp(open);
    const id = await repo.addMemory("Works on Orion", {
      source: "mavo",
      conversationId: 4,
      title: "Work",
      projectId: 2,
      userConfirmed: false,
    });
    expect(await repo.getMemory(id)).toMatchObject({
      category: "personal",
      sourceType: "mavo_suggested",
      sourceReference: "conversation:4",
      title: "Work",
      projectId: 2,
      userConfirmed: false,
      sensitivity: "normal",
      accessCount: 0,
      lastAccessedAt: null,
      expiresAt: null,
    });
    clock.advance(10);
    await repo.updateMemory(id, { userConfirmed: true });
    expect(await repo.getMemory(id)).toMatchObject({ userConfirmed: true, updatedAt: T0 });
    await repo.updateMemory(id, { projectId: null });
    expect(await repo.getMemory(id)).toMatchObject({ projectId: null, updatedAt: T0 });
    await repo.updateMemory(id, "Leads the Orion team");
    expect(await repo.getMemory(id)).toMatchObject({ content: "Leads the Orion team", updatedAt: T0 + 10 });
    await expect(repo.updateMemory(id, " ")).rejects.toThrow("Memory is empty");
    await repo.touchMemories([id]);
    await repo.touchMemories([]);
    expect(await repo.getMemory(id)).toMatchObject({ accessCount: 1, lastAccessedAt: T0 + 10 });
  });

  it("searches memories, unexpired and of the category, best first", async () => {
    const { repo, clock } = await setUp(open);
    await repo.addMemory("Favourite colour is teal", { kind: "preference" });
    await repo.addMemory("Colour blind in one eye");
    await repo.addMemory("Teal colour scheme for the app", { title: "teal", category: "project" });
    await repo.addMemory("Colour of the old car was red", { expiresAt: T0 + 1 });
    clock.advance(10);
    const found = await repo.searchMemories("what's my favourite teal colour?");
    expect(found.map((m) => m.content)).toHaveLength(3);
    expect(found.every((m) => typeof m.rank === "number")).toBe(true);
    expect(found[2].content).toBe("Colour blind in one eye");
    expect((await repo.searchMemories("colour", { category: "project" })).map((m) => m.category)).toEqual(["project"]);
    expect(await repo.searchMemories("a b")).toEqual([]);
  });

  // Memories as the panel's search meets them: content, and a title and category where given.
  const MEMORIES: readonly [string, { title?: string; category?: string; expiresAt?: number }?][] = [
    ["Works on AI safety at the lab", { category: "project" }],
    ["Loves Thai food and said so twice"],
    ["Is learning Go this year"],
    ["Good at chess, bad at Goa quizzes"],
    ["Writes C at work, Rust at home"],
    ["R2 is the name of the robot vacuum"],
    ["Runs a 7B model on the laptop", { category: "preference" }],
    ["Always says ça va in the morning"],
    ["明日は東京に行きます"],
    ["京都の紅葉がきれい"],
    ["서울에서 만나요"],
    ["ผมชอบกินข้าว"],
    ["नमस्ते दुनिया"],
    ["Booked the hotel near the station", { title: "大阪 trip" }],
    ["Keeps the lighthouse photos"],
    ["Went to the Go meetup", { expiresAt: T0 + 1 }],
  ];

  it.each([
    // Words of one or two letters and numbers, whole: never inside another word.
    ["AI", {}, ["Works on AI safety at the lab"]],
    ["ai", {}, ["Works on AI safety at the lab"]],
    ["Go", {}, ["Is learning Go this year"]],
    ["C", {}, ["Writes C at work, Rust at home"]],
    ["r2", {}, ["R2 is the name of the robot vacuum"]],
    ["7b", {}, ["Runs a 7B model on the laptop"]],
    ["ÇA", {}, ["Always says ça va in the morning"]],
    // Scripts written without spaces, and words the index splits at their marks: found inside, titles too.
    ["東京", {}, ["明日は東京に行きます"]],
    ["京", {}, ["明日は東京に行きます", "京都の紅葉がきれい"]],
    ["서울", {}, ["서울에서 만나요"]],
    ["ข้าว", {}, ["ผมชอบกินข้าว"]],
    ["नमस्ते", {}, ["नमस्ते दुनिया"]],
    ["大阪", {}, ["Booked the hotel near the station"]],
    // Mixed, of a category, and the longer words the index finds by their beginnings.
    ["AI, 東京?", {}, ["Works on AI safety at the lab", "明日は東京に行きます"]],
    ["ai 7b", { category: "preference" }, ["Runs a 7B model on the laptop"]],
    ["light", {}, ["Keeps the lighthouse photos"]],
    ["zebra", {}, []],
    [" ?! ", {}, []],
  ])("finds %j %o in saved memories, as typed", async (text, options, expected) => {
    const { repo, clock } = await setUp(open);
    for (const [content, extra] of MEMORIES) await repo.addMemory(content, extra);
    clock.advance(10);
    const found = await repo.findMemories(text, options);
    expect(found.map((m) => m.content).sort()).toEqual([...expected].sort());
    expect(found.every((m) => typeof m.rank === "number")).toBe(true);
  });

  it.each([2, 4, 10])("finds each typed match once, at most %i of them", async (limit) => {
    const { repo, clock } = await setUp(open);
    for (const content of ["AI notes", "AI and more AI, AI again", "東京 one", "東京 two", "東京 and AI", "Nothing here"]) {
      clock.advance(1000);
      await repo.addMemory(content);
    }
    const found = (await repo.findMemories("AI 東京", { limit })).map((m) => m.content);
    expect(found).toHaveLength(Math.min(limit, 5));
    expect(new Set(found).size).toBe(found.length);
    expect(found.every((content) => /AI|東京/.test(content))).toBe(true);
  });

  it("upserts projects without regard to case, keeping the stored name and unset fields", async () => {
    const { repo, clock } = await setUp(open);
    const id = await repo.upsertProject("  Orion ", { goals: "Ship v1", blockers: "none" });
    clock.advance(100);
    expect(await repo.upsertProject("ORION", { goals: undefined, status: "beta" })).toBe(id);
    expect(await repo.getProjectByName("orion")).toMatchObject({
      name: "Orion",
      goals: "Ship v1",
      status: "beta",
      blockers: "none",
      updatedAt: T0 + 100,
    });
    await expect(repo.upsertProject("  ")).rejects.toThrow("Project name is empty");
    const memory = await repo.addMemory("Orion uses Rust", { projectId: id });
    await repo.deleteProject(id);
    expect(await repo.listProjects()).toEqual([]);
    expect((await repo.getMemory(memory))?.projectId).toBeNull();
  });

  it("lists open dated tasks, then open undated ones, then done tasks", async () => {
    const { repo } = await setUp(open);
    const undated = await repo.addTask("undated");
    const late = await repo.addTask("late", T0 + 2 * DAY);
    const doneEarly = await repo.addTask("done early", T0);
    const soon = await repo.addTask("soon", T0 + DAY, { priority: "high", projectId: 3 });
    await repo.setTaskDone(doneEarly, true);
    expect((await repo.listTasks()).map((t) => t.id)).toEqual([soon, late, undated, doneEarly]);
    expect((await repo.listTasks(false)).map((t) => t.id)).toEqual([soon, late, undated]);
    expect((await repo.listTasks()).find((t) => t.id === soon)).toMatchObject({ priority: "high", projectId: 3 });
  });

  it("keeps reminder status and fired in step", async () => {
    const { repo, clock } = await setUp(open);
    const daily = await repo.addReminder(" stretch ", T0 + 1000, { recurrence: "daily" });
    const once = await repo.addReminder("call mom", T0 + 500);
    const app = await repo.addReminder("post update", 0, { triggerApp: "slack" });
    expect((await repo.listReminders()).map((r) => r.id)).toEqual([once, daily, app]);
    clock.advance(2000);
    await repo.markReminderFired(daily, T0 + DAY);
    await repo.markReminderFired(once);
    expect(await repo.getReminder(daily)).toMatchObject({ text: "stretch", status: "pending", fired: false, dueAt: T0 + DAY, lastFiredAt: T0 + 2000 });
    expect(await repo.getReminder(once)).toMatchObject({ status: "fired", fired: true, lastFiredAt: T0 + 2000 });
    await repo.snoozeReminder(once, T0 + 9000);
    expect(await repo.getReminder(once)).toMatchObject({ status: "snoozed", fired: false, dueAt: T0 + 9000 });
    await repo.setReminderStatus(app, "dismissed");
    expect((await repo.listReminders()).map((r) => r.id)).toEqual([once, daily]);
    expect((await repo.listReminders(true)).map((r) => r.status)).toEqual(["snoozed", "pending", "dismissed"]);
  });

  it("fails to add a reminder that cannot be read back", async () => {
    const { db } = await setUp(open);
    const lying: DbHandle = { ...db, execute: async () => ({ rowsAffected: 1, lastInsertId: 99 }) };
    await expect(new MavoRepository(lying).addReminder("x", 1)).rejects.toThrow("Reminder could not be saved");
  });

  it("reads the largest id when an insert reports none", async () => {
    const { db } = await setUp(open);
    const noId: DbHandle = {
      select: (sql, params) => db.select(sql, params),
      execute: async (sql, params) => ({ ...(await db.execute(sql, params)), lastInsertId: 0 }),
    };
    const repo = new MavoRepository(noId);
    await repo.addTask("first");
    expect(await repo.addTask("second")).toBe(2);
  });

  it("applies retention: expired rows always, old conversations only with days above 0", async () => {
    const { repo, clock } = await setUp(open);
    const old = await repo.createConversation("old");
    await repo.saveSummary({ conversationId: old, summary: "s", decisions: [], openQuestions: [], followUps: [], messageCount: 1 });
    await repo.addMessage(old, "user", "hi");
    await repo.addMemory("temporary", { expiresAt: T0 + DAY });
    await repo.addSnapshot({ source: "screen", summary: "editor", expiresAt: T0 + DAY });
    clock.advance(10 * DAY);
    const recent = await repo.createConversation("recent");
    expect(await repo.applyRetention(0)).toBe(0);
    expect(await repo.listMemories()).toEqual([]);
    expect(await repo.latestSnapshot("screen")).toBeNull();
    expect(await repo.listConversations()).toHaveLength(2);
    expect(await repo.applyRetention(7)).toBe(1);
    expect((await repo.listConversations()).map((c) => c.id)).toEqual([recent]);
    expect(await repo.getMessages(old)).toEqual([]);
    expect((await repo.getSummaries([old])).size).toBe(0);
  });

  it("keeps or clears search history by days", async () => {
    const { repo, clock } = await setUp(open);
    await repo.addSearch("old query", "duckduckgo-long-provider-id", 3);
    clock.advance(8 * DAY);
    await repo.addSearch("new query", "brave", 5);
    await repo.addSearch("q".repeat(400), "brave", 0);
    const listed = await repo.listSearches();
    expect(listed.map((s) => s.query.length)).toEqual([300, 9, 9]);
    expect(listed[2].provider).toBe("duckduckgo-long-prov");
    await repo.clearSearches(7);
    expect((await repo.listSearches()).map((s) => s.query)).toEqual(["q".repeat(300), "new query"]);
    await repo.clearSearches(0);
    expect(await repo.listSearches()).toEqual([]);
  });

  it("reads summaries leniently and finds conversations needing one", async () => {
    const { db, repo, clock } = await setUp(open);
    const ids: number[] = [];
    for (const count of [6, 2, 5, 4, 1]) {
      const id = await repo.createConversation();
      for (let i = 0; i < count; i++) await repo.addMessage(id, "user", `m${i}`);
      ids.push(id);
      clock.advance(1000);
    }
    await repo.saveSummary({ conversationId: ids[2], summary: "five", decisions: ["a", "b"], openQuestions: [], followUps: ["c"], messageCount: 5 });
    await repo.saveSummary({ conversationId: ids[0], summary: "old", decisions: [], openQuestions: [], followUps: [], messageCount: 3 });
    await db.execute("UPDATE conversation_summaries SET open_questions = 'oops', decisions = '[1, true]' WHERE conversation_id = ?", [ids[0]]);
    const summaries = await repo.getSummaries(ids);
    expect(summaries.get(ids[0])).toMatchObject({ openQuestions: [], decisions: ["1", "true"] });
    expect(summaries.get(ids[2])).toMatchObject({ summary: "five", decisions: ["a", "b"], followUps: ["c"] });
    expect((await repo.getSummaries([])).size).toBe(0);
    clock.advance(60_000);
    // Idle candidates newest first: ids[4] (1), ids[3] (4), ids[1] (2), ids[0] (6, summary stale).
    expect((await repo.conversationsNeedingSummary(30_000, 4, 5)).map((c) => c.id)).toEqual([ids[3], ids[0]]);
    // With max 1 only the 3 newest candidates are looked at.
    expect((await repo.conversationsNeedingSummary(30_000, 4, 1)).map((c) => c.id)).toEqual([ids[3]]);
    expect((await repo.conversationsNeedingSummary(30_000, 5, 1)).map((c) => c.id)).toEqual([]);
  });

  it("reads summaries of more conversations than one statement can bind", async () => {
    const { repo } = await setUp(open);
    const id = await repo.createConversation();
    await repo.saveSummary({ conversationId: id, summary: "s", decisions: [], openQuestions: [], followUps: [], messageCount: 0 });
    const many = Array.from({ length: 40_000 }, (_, i) => i + 1000);
    expect([...(await repo.getSummaries([...many, id])).keys()]).toEqual([id]);
  });

  it("records consent, snapshots and actions", async () => {
    const { repo, clock } = await setUp(open);
    await repo.recordPermission("screen_capture", true);
    await repo.recordPermission("desktop_awareness", false);
    clock.advance(5);
    await repo.recordPermission("screen_capture", false);
    expect(await repo.listPermissions()).toEqual([
      { permission: "desktop_awareness", granted: false, changedAt: T0 },
      { permission: "screen_capture", granted: false, changedAt: T0 + 5 },
    ]);
    await repo.addSnapshot({ source: "screen", app: "code", title: "a", summary: "first", expiresAt: T0 + 100 });
    const second = await repo.addSnapshot({ source: "screen", summary: "second", expiresAt: T0 + 100 });
    expect(await repo.latestSnapshot("screen")).toMatchObject({ id: second, summary: "second", app: "", category: "" });
    await repo.logAction("add_task", undefined, "denied");
    await repo.logAction("open_url", { url: "https://example.org" }, "executed", "opened");
    expect((await repo.listActions()).map((a) => [a.tool, a.args, a.detail])).toEqual([
      ["open_url", '{"url":"https://example.org"}', "opened"],
      ["add_task", "{}", ""],
    ]);
  });

  it("exports the migrated version 1 database as the golden file", async () => {
    const db = await open();
    await loadVersion1(db);
    const clock = manualClock(T0);
    const repo = new MavoRepository(db, clock.now);
    await repo.migrate();
    await repo.saveSummary({ conversationId: 7, summary: "Watering advice", decisions: ["water at dawn"], openQuestions: [], followUps: ["buy a hose"], messageCount: 2 });
    await repo.addMemory("Parked on level 2", { expiresAt: T0 - 1 });
    await repo.upsertProject("Garden", { goals: "Grow tomatoes" });
    await repo.addReminder("Check the seedlings", T0 + DAY, { recurrence: "daily" });
    await repo.recordPermission("desktop_awareness", true);
    await repo.logAction("remember", { text: "Has a vegetable garden" }, "executed");
    clock.advance(1234);
    const exported = await repo.exportAll();
    expect(Object.keys(exported)).toEqual([
      "format", "version", "exportedAt", "memories", "projects", "conversations", "tasks", "reminders", "actions", "permissions",
    ]);
    expect(exported.memories.map((m) => m.content)).not.toContain("Parked on level 2");
    const text = JSON.stringify(exported, null, 2) + "\n";
    if (process.env.UPDATE_GOLDEN) writeFileSync(GOLDEN, text);
    expect(text).toBe(readFileSync(GOLDEN, "utf8"));
  });

  it("wipes user data but keeps search history, consent and the version, and keeps working", async () => {
    const { db, repo } = await setUp(open);
    const c = await repo.createConversation("x");
    await repo.addMessage(c, "user", "remember the milk");
    await repo.saveSummary({ conversationId: c, summary: "s", decisions: [], openQuestions: [], followUps: [], messageCount: 1 });
    const m = await repo.addMemory("Owns a cat");
    await db.execute("INSERT INTO memory_links (memory_id, linked_type, linked_id) VALUES (?, 'task', 1)", [m]);
    await repo.upsertProject("Orion");
    await repo.addTask("t");
    await repo.addReminder("r", T0 + 1);
    await repo.logAction("x", {}, "executed");
    await repo.addSnapshot({ source: "screen", expiresAt: T0 + DAY });
    await repo.addSearch("cats", "brave", 1);
    await repo.recordPermission("screen_capture", true);
    await repo.wipeAll();
    for (const table of ["conversation_summaries", "messages", "conversations", "memory_links", "memory_items", "projects", "tasks", "reminders", "action_log", "context_snapshots"]) {
      expect(await db.select(`SELECT COUNT(*) AS n FROM ${table}`), table).toEqual([{ n: 0 }]);
    }
    expect(await repo.listSearches()).toHaveLength(1);
    expect(await repo.listPermissions()).toHaveLength(1);
    expect(await db.select("SELECT version FROM schema_version")).toEqual([{ version: 4 }]);
    expect(await repo.searchMemories("cat")).toEqual([]);
    expect(await repo.searchMessages("milk")).toEqual([]);
    await repo.addMemory("Owns a dog");
    const again = await repo.createConversation();
    await repo.addMessage(again, "user", "walk the dog");
    expect((await repo.searchMemories("dog")).map((x) => x.content)).toEqual(["Owns a dog"]);
    expect((await repo.searchMessages("dog")).map((x) => x.content)).toEqual(["walk the dog"]);
  });
});

describe("the page's export", () => {
  it("holds every row of each long list, past 100,000, the oldest too", async () => {
    const db = openFtsDb();
    const repo = new MavoRepository(db, () => T0);
    await repo.migrate();
    const rows = 100_010;
    const n = `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${rows})`;
    db.raw.exec(`BEGIN;
      ${n} INSERT INTO memory_items (category, content, source_type, created_at, updated_at) SELECT 'personal', 'mem-' || i, 'user_explicit', i, i FROM n;
      ${n} INSERT INTO conversations (title, created_at, updated_at) SELECT 'conv-' || i, i, i FROM n;
      INSERT INTO conversations (id, title, created_at, updated_at) VALUES (900000, 'Long', 1, ${T0});
      ${n} INSERT INTO messages (conversation_id, role, content, created_at) SELECT 900000, 'user', 'm' || i, i FROM n;
      ${n} INSERT INTO action_log (tool, args, status, detail, created_at) SELECT 'remember', '{}', 'executed', 'act-' || i, i FROM n;
      COMMIT;`);
    const exported = await repo.exportAll();
    expect(exported.memories).toHaveLength(rows);
    expect(exported.memories.at(-1)?.content).toBe("mem-1");
    expect(exported.conversations).toHaveLength(rows + 1);
    expect(exported.conversations.at(-1)?.title).toBe("conv-1");
    const long = exported.conversations[0];
    expect(long.messages).toHaveLength(rows);
    expect(long.messages[0].content).toBe("m1");
    expect(exported.actions).toHaveLength(rows);
    expect(exported.actions.at(-1)?.detail).toBe("act-1");
    db.close();
  }, 120_000);
});

describe("handle errors", () => {
  it("pass to the caller unchanged", async () => {
    const failure = new Error("database is locked");
    const db: DbHandle = { execute: vi.fn().mockRejectedValue(failure), select: vi.fn().mockRejectedValue(failure) };
    const repo = new MavoRepository(db);
    await expect(repo.listTasks()).rejects.toBe(failure);
    await expect(repo.addTask("x")).rejects.toBe(failure);
  });
});
