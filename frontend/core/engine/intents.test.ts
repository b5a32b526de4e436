import { describe, expect, it } from "vitest";
import { claimsUnbackedAction, detectIntent } from "./intents";

const ALL = ["tasks", "reminders"];

describe("detectIntent", () => {
  it.each([
    ["Mavo, can you add a task to buy milk please", { tool: "add_task", args: { title: "buy milk" } }],
    ["hey mavo: please add task: “call Bob”", { tool: "add_task", args: { title: "call Bob" } }],
    ["create a new todo called 'pay rent'", { tool: "add_task", args: { title: "pay rent" } }],
    ["add buy milk to my todo list.", { tool: "add_task", args: { title: "buy milk" } }],
    ["add buy milk to my to-do", { tool: "add_task", args: { title: "buy milk" } }],
    ["mark the task buy milk as done", { tool: "complete_task", args: { title: "buy milk" } }],
    ["set report finished!", { tool: "complete_task", args: { title: "report" } }],
  ])("%s", (text, expected) => {
    expect(detectIntent(text, ALL)).toEqual(expected);
  });

  it.each([
    ["add milk", ALL],
    ["remind me in 0 minutes to stretch", ALL],
    ["add a task to buy milk", ["reminders"]],
    // Reminders are parsed before this, by the reminder parser.
    ["remind me in 15 min to stretch", ALL],
    ["what is a task", ALL],
  ])("%s gives nothing", (text, granted) => {
    expect(detectIntent(text, granted)).toBeNull();
  });
});

describe("claimsUnbackedAction", () => {
  it.each([
    ["I've added that to your tasks.", true],
    ["I just opened the page", true],
    ["Done! i have saved it for you.", true],
    ["I set a reminder for 5pm. Anything else?", true],
    ["I can add that for you", false],
    ["Should I set a reminder?", false],
    ["I settled it", false],
    ["Hi, I'm Mavo", false],
  ])("%s → %s", (reply, expected) => {
    expect(claimsUnbackedAction(reply)).toBe(expected);
  });
});
