import { describe, expect, it } from "vitest";
import { dateTime } from "../../../format";
import { describeAction } from "./describe-action";

const TERMINAL = "windowsterminal|wt|cmd|powershell|pwsh|gnome-terminal|konsole|xterm";
const AT = "2026-03-10T15:30:00";

describe("an action log row in words", () => {
  it.each([
    ["create_reminder", { text: "stand up", trigger_app: TERMINAL, app_label: "Terminal" }, "Set a reminder: stand up, when you open Terminal", ""],
    ["create_reminder", { text: "stand up", trigger_app: "Firefox" }, "Set a reminder: stand up, when you open firefox", ""],
    ["create_reminder", { text: "drink water", in_minutes: 15 }, "Set a reminder: drink water, in 15 minutes", ""],
    ["create_reminder", { text: "stretch", at: AT, recurrence: "weekly:1" }, `Set a reminder: stretch, at ${dateTime(new Date(AT).getTime())}, every Monday`, ""],
    ["add_task", { title: "Send the report" }, "Add a task: Send the report", ""],
    ["add_task", { title: "Pay rent", due: AT }, `Add a task: Pay rent, due ${dateTime(new Date(AT).getTime())}`, ""],
    ["complete_task", { title: "Pay rent" }, "Mark a task done: Pay rent", ""],
    ["open_url", { url: "https://example.org" }, "Open a web page: https://example.org", ""],
    ["open_app", { name: "Notes" }, "Open an app: Notes", ""],
    ["remember", { content: "likes tea", kind: "preference" }, "Remember: likes tea, as a preference", ""],
    ["open_app", { name: "Notes", extra_flag: true }, "Open an app: Notes", "extra flag: true"],
    ["set_volume", { level: 3 }, "Set volume", "level: 3"],
    ["open_app", {}, "Open an app", ""],
  ])("%s %j reads %j", (tool, args, what, more) => {
    expect(describeAction(tool, JSON.stringify(args))).toEqual({ what, more });
  });

  it.each([
    ['{"text":"stand up","trigger_app":"windowster', "Set a reminder"],
    ["[1,2]", "Open an app"],
  ])("shows stored text that is no JSON object as it is: %s", (stored, what) => {
    const tool = what === "Set a reminder" ? "create_reminder" : "open_app";
    expect(describeAction(tool, stored)).toEqual({ what, more: stored });
  });
});
