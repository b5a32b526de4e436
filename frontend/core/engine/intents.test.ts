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
    ["remind me in 15 min to stretch", { tool: "create_reminder", args: { text: "stretch", in_minutes: 15 } }],
    ["remind me to stretch in fifteen minutes", { tool: "create_reminder", args: { text: "stretch", in_minutes: 15 } }],
    ["remind me in 200 hours to renew", { tool: "create_reminder", args: { text: "renew", in_minutes: 10080 } }],
    ["ok remind me after an hour about the oven, thanks", { tool: "create_reminder", args: { text: "the oven,", in_minutes: 60 } }],
    ["Mavo, please remind me in 2h to call", { tool: "create_reminder", args: { text: "call", in_minutes: 120 } }],
    ["remind me to stretch in forty-five mins!", { tool: "create_reminder", args: { text: "stretch", in_minutes: 45 } }],
    ["REMIND ME IN A MINUTE TO “breathe”", { tool: "create_reminder", args: { text: "breathe", in_minutes: 1 } }],
    ["remind me in 3 hrs to water the plants please", { tool: "create_reminder", args: { text: "water the plants", in_minutes: 180 } }],
  ])("%s", (text, expected) => {
    expect(detectIntent(text, ALL)).toEqual(expected);
  });

  it.each([
    ["add milk", ALL],
    ["remind me in 0 minutes to stretch", ALL],
    ["remind me after 0 h to stretch", ALL],
    ["remind me in 15 min", ALL],
    ["remind me in 15 parsecs to stretch", ALL],
    ["remind me to stretch", ALL],
    ["add a task to buy milk", ["reminders"]],
    ["remind me in 15 min to stretch", ["tasks"]],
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
