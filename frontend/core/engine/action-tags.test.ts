import { describe, expect, it } from "vitest";
import { extractActions } from "./action-tags";

const block = (json: string, tag = "mavo-action") => `<${tag}>${json}</${tag}>`;

describe("extractActions", () => {
  it("takes at most two actions and hides every block", () => {
    const reply = `Sure.\n${block('{"tool":"add_task","args":{"title":"a"}}')}${block('{"tool":"complete_task","args":{"title":"b"}}')}${block('{"tool":"open_url"}')}`;
    expect(extractActions(reply)).toEqual({
      visible: "Sure.",
      actions: [
        { tool: "add_task", args: { title: "a" } },
        { tool: "complete_task", args: { title: "b" } },
      ],
      malformed: 0,
    });
  });

  it("counts unusable blocks and reads upper-case tags and multi-line JSON", () => {
    const reply = `A ${block("not json")} B ${block('{"tool": 3}')} C ${block('\n {"tool":"remember",\n "args":{"content":"x"}}\n', "MAVO-ACTION")}`;
    expect(extractActions(reply)).toEqual({
      visible: "A  B  C",
      actions: [{ tool: "remember", args: { content: "x" } }],
      malformed: 2,
    });
  });

  it.each([
    ["Okay <mavo-action>{\"tool\":\"add", "Okay"],
    ["Okay <m", "Okay"],
    ["Okay <MAVO-ACT", "Okay"],
    ["a < b <", "a < b <"],
    ["Okay <mavo-actio", "Okay"],
    ["<m", ""],
  ])("cuts the unfinished block in %j", (reply, visible) => {
    expect(extractActions(reply).visible).toBe(visible);
  });
});
