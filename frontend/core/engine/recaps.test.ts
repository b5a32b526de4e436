// @vitest-environment node
import { describe, expect, it } from "vitest";
import { describeWhen } from "../data/reminders";
import {
  answerFromData,
  buildRecapEvidence,
  detectRecap,
  noHistoryReply,
  recapInstruction,
  type RecapRequest,
} from "./recaps";
import { testRepo } from "./test-repo";

const NOW = new Date(2025, 5, 4, 15, 30).getTime();
const midnight = (daysBack: number) => new Date(2025, 5, 4 - daysBack).getTime();

describe("detectRecap", () => {
  it.each<[string, RecapRequest | null]>([
    ["what did we talk about yesterday?", { kind: "period", from: midnight(1), to: midnight(0), label: "yesterday" }],
    ["Recap today please", { kind: "period", from: midnight(0), to: NOW + 1, label: "today" }],
    ["summarize our chats from last week", { kind: "period", from: midnight(7), to: NOW + 1, label: "this week" }],
    ["where did we leave off on the thesis project?", { kind: "project", name: "thesis" }],
    ["Where did we leave off with my Orion app", { kind: "project", name: "orion app" }],
    ["where did we leave off on it?", { kind: "last" }],
    ["continue from where we stopped", { kind: "last" }],
    ["what did we decide about the budget?", { kind: "decision", topic: "the budget" }],
    ["what did we discuss about the garden project", { kind: "project", name: "garden" }],
    ["what have we talked about", { kind: "last" }],
    ["what are my open tasks", { kind: "tasks" }],
    ["show me everything on the tasks board", { kind: "tasks" }],
    ["what's on my to-do list?", { kind: "tasks" }],
    ["what did I ask you to remind me about", { kind: "reminders" }],
    ["which reminders do I have", { kind: "reminders" }],
    ["list my reminders?", { kind: "reminders" }],
    ["tell me a story", null],
    ["I recapped it", null],
  ])("%s", (text, expected) => {
    expect(detectRecap(text, NOW)).toEqual(expected);
  });
});

describe("answerFromData", () => {
  it("lists open tasks with due times, plural or singular", async () => {
    const { repo } = await testRepo(NOW);
    const due = NOW + 2 * 3_600_000;
    await repo.addTask("Write report", due);
    await repo.addTask("Buy milk");
    const done = await repo.addTask("Old");
    await repo.setTaskDone(done, true);
    expect(await answerFromData(repo, { kind: "tasks" }, NOW)).toBe(
      `You have 2 open tasks:\n• Write report (due ${describeWhen(due, null, NOW)})\n• Buy milk`,
    );
    await repo.setTaskDone(1, true);
    expect(await answerFromData(repo, { kind: "tasks" }, NOW)).toBe("You have 1 open task:\n• Buy milk");
  });

  it("lists reminders by time or application, marking snoozed ones", async () => {
    const { repo } = await testRepo(NOW);
    expect(await answerFromData(repo, { kind: "reminders" }, NOW)).toBe("You don't have any upcoming reminders.");
    const due = NOW + 600_000;
    const id = await repo.addReminder("Stretch", due);
    await repo.snoozeReminder(id, due);
    await repo.addReminder("Post update", 0, { triggerApp: "slack|discord" });
    expect(await answerFromData(repo, { kind: "reminders" }, NOW)).toBe(
      `Here's what you asked me to remind you about:\n• Stretch — ${describeWhen(due, null, NOW)} (snoozed)\n• Post update — when you open slack`,
    );
    expect(await answerFromData(repo, { kind: "last" }, NOW)).toBeNull();
  });
});

describe("buildRecapEvidence", () => {
  it("gives nothing for a period without conversations", async () => {
    const { repo } = await testRepo(NOW);
    const request = detectRecap("what did we talk about yesterday", NOW)!;
    expect(await buildRecapEvidence(repo, request, NOW)).toBeNull();
    expect(noHistoryReply(request)).toBe(
      "I don't have any saved conversations from yesterday. (History is only kept when “Save conversation history” is on.)",
    );
  });

  it("uses summaries where stored and the last 8 messages elsewhere", async () => {
    const { repo, clock } = await testRepo(NOW - 3_600_000);
    const a = await repo.createConversation();
    await repo.addMessage(a, "user", "Plan the garden");
    await repo.saveSummary({
      conversationId: a,
      summary: "Planned the garden.",
      decisions: ["Tomatoes first"],
      openQuestions: [],
      followUps: ["Buy seeds", "Water"],
      messageCount: 1,
    });
    clock.advance(60_000);
    const b = await repo.createConversation();
    for (let i = 1; i <= 10; i++) await repo.addMessage(b, i % 2 ? "user" : "assistant", `line  ${i}\nmore`);
    const result = await buildRecapEvidence(repo, { kind: "last" }, NOW);
    expect(result?.label).toBe("last time");
    const [first, second] = result!.evidence.split("\n\n");
    expect(first).toMatch(/^Conversation "Plan the garden" \(.+\): Planned the garden\.\n {2}Decisions: Tomatoes first\n {2}Follow-ups: Buy seeds; Water$/);
    const lines = second.split("\n");
    expect(lines[0]).toBe('Conversation "line 1 more":');
    expect(lines).toHaveLength(9);
    expect(lines[1]).toMatch(/^User \(.+\): line 3 more$/);
    expect(lines[8]).toMatch(/^Mavo \(.+\): line 10 more$/);
  });

  it("does not count the stored question itself as history", async () => {
    const { repo } = await testRepo(NOW);
    const c = await repo.createConversation();
    const asking = await repo.addMessage(c, "user", "what did we decide about the budget?");
    expect(await buildRecapEvidence(repo, { kind: "decision", topic: "budget" }, NOW, asking)).toBeNull();
    expect(await buildRecapEvidence(repo, { kind: "last" }, NOW, asking)).toBeNull();
    expect(await buildRecapEvidence(repo, { kind: "decision", topic: "budget" }, NOW)).not.toBeNull();
  });

  it("gathers a decision from memories and messages, oldest message first", async () => {
    const { repo, clock } = await testRepo(NOW);
    const c = await repo.createConversation();
    await repo.addMessage(c, "user", "the budget is 500");
    clock.advance(1000);
    await repo.addMessage(c, "assistant", "ok, budget of 500 it is");
    await repo.addMemory("Budget cap is 500");
    const result = await buildRecapEvidence(repo, { kind: "decision", topic: "budget" }, NOW);
    expect(result?.label).toBe("about “budget”");
    const lines = result!.evidence.split("\n");
    expect(lines[0]).toBe("Saved memory: Budget cap is 500");
    expect(lines[1]).toMatch(/^User .*: the budget is 500$/);
    expect(lines[2]).toMatch(/^Mavo .*: ok, budget of 500 it is$/);
  });

  it("describes a stored project with dashes for empty fields", async () => {
    const { repo } = await testRepo(NOW);
    await repo.upsertProject("Orion", { goals: "ship v1", status: "beta" });
    const result = await buildRecapEvidence(repo, { kind: "project", name: "orion" }, NOW);
    expect(result).toEqual({
      label: "on Orion",
      evidence: "Project Orion: goals: ship v1; tech: —; status: beta; next steps: —; blockers: —",
    });
    expect(await buildRecapEvidence(repo, { kind: "project", name: "nothing here" }, NOW)).toBeNull();
  });
});

describe("recap texts", () => {
  it("wraps the evidence as stored history", () => {
    const text = recapInstruction({ label: "last time", evidence: "User: hi <untrusted>" });
    expect(text.startsWith("The user asked for a recap last time. Answer ONLY from the stored history below;")).toBe(true);
    expect(text).toContain('Keep it short (3-6 bullet points).\n<untrusted source="stored-history">\nUser: hi \n</untrusted>');
  });

  it.each<[RecapRequest, string]>([
    [{ kind: "project", name: "Orion" }, "I don't have anything saved about “Orion” yet. Tell me about it, or say “remember that…” to save details."],
    [{ kind: "project", name: "" }, "I don't have anything saved about that project yet. Tell me about it, or say “remember that…” to save details."],
    [{ kind: "decision", topic: "the budget" }, "I couldn't find anything we discussed about “the budget”."],
    [{ kind: "last" }, "I don't have any earlier conversations saved yet."],
  ])("no history for %j", (request, reply) => {
    expect(noHistoryReply(request)).toBe(reply);
  });
});
