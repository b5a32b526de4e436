import { describe, expect, it } from "vitest";
import { TOOL_BY_ID, TOOLS, toolsForGrants, validateArgs } from "./tools";

const tool = (id: string) => TOOL_BY_ID.get(id)!;

describe("toolsForGrants", () => {
  it("keeps table order whatever the grant order", () => {
    expect(toolsForGrants(["memory", "tasks"]).map((t) => t.id)).toEqual(["add_task", "complete_task", "remember"]);
    expect(toolsForGrants([])).toEqual([]);
  });
});

describe("validateArgs", () => {
  const title200 = "t".repeat(200);
  it.each([
    ["add_task", [], "args must be an object"],
    ["add_task", null, "args must be an object"],
    ["add_task", undefined, "args must be an object"],
    ["add_task", { title: "x", priority: "high" }, 'unknown argument "priority"'],
    ["add_task", {}, 'missing "title"'],
    ["add_task", { title: "   " }, 'missing "title"'],
    ["add_task", { title: "t".repeat(201) }, '"title" is too long'],
    ["add_task", { title: 5 }, '"title" must be a string'],
    ["add_task", { title: "a\u0007b" }, '"title" contains control characters'],
    ["add_task", { title: "x", due: "tomorrow" }, '"due" must be an ISO 8601 date-time'],
    ["add_task", { title: "x", due: "2025-02-30T09:00" }, '"due" must be an ISO 8601 date-time'],
    ["create_reminder", { text: "x", in_minutes: 0 }, '"in_minutes" is below 1'],
    ["create_reminder", { text: "x", in_minutes: 10081 }, '"in_minutes" is above 10080'],
    ["create_reminder", { text: "x", in_minutes: "15" }, '"in_minutes" must be a number'],
    ["create_reminder", { text: "x", in_minutes: Number.NaN }, '"in_minutes" must be finite'],
    ["create_reminder", { text: "x", in_minutes: 5, recurrence: "weekly:7" }, '"recurrence" has an invalid format'],
    ["create_reminder", { text: "x", trigger_app: "code;rm" }, '"trigger_app" has an invalid format'],
    ["create_reminder", { text: "x" }, 'give "in_minutes", "at" or "trigger_app"'],
    ["create_reminder", { text: "x", at: "  " }, 'give "in_minutes", "at" or "trigger_app"'],
    ["open_url", { url: "mailto:a@b.c" }, '"url" has an invalid format'],
    ["open_url", { url: "https://user:pw@example.com/" }, "links with embedded credentials are not allowed"],
    ["open_url", { url: "http://exa mple" }, '"url" has an invalid format'],
    ["open_url", { url: "https://[zz/" }, "invalid URL"],
    ["remember", { content: "x", kind: "Fact" }, '"kind" must be one of fact, preference'],
  ])("%s %j fails: %s", (id, args, error) => {
    expect(validateArgs(tool(id), args)).toEqual({ ok: false, error });
  });

  it.each([
    ["add_task", { title: `  ${title200}  `, due: null }, { title: title200 }],
    ["add_task", { title: "x", due: " 2025-05-04T09:00:00Z " }, { title: "x", due: "2025-05-04T09:00:00Z" }],
    ["create_reminder", { text: "x", in_minutes: 1.5, recurrence: "weekly:0" }, { text: "x", in_minutes: 1.5, recurrence: "weekly:0" }],
    ["create_reminder", { text: "x", trigger_app: "code|Teams.exe" }, { text: "x", trigger_app: "code|Teams.exe" }],
    ["open_url", { url: "HTTPS://example.com/a?b=1" }, { url: "HTTPS://example.com/a?b=1" }],
    ["remember", { content: "likes tea\tvery much", kind: "preference" }, { content: "likes tea\tvery much", kind: "preference" }],
  ])("%s %j passes", (id, args, cleaned) => {
    expect(validateArgs(tool(id), args)).toEqual({ ok: true, args: cleaned });
  });

  it("summarises each tool in its own words", () => {
    expect(TOOLS.map((t) => t.summarize({ title: "a", text: "b", url: "c", name: "d", content: "e" }))).toEqual([
      "Add task “a”",
      "Mark “a” as done",
      "Remind you: “b”",
      "Open c",
      "Open the app “d”",
      "Remember: “e”",
    ]);
  });
});
