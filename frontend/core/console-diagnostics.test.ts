import { beforeEach, describe, expect, it, vi } from "vitest";
import { forwardConsoleErrors } from "./console-diagnostics";
import { readDiagnostics } from "./log";

beforeEach(() => localStorage.clear());

describe("forwardConsoleErrors", () => {
  it.each([
    [["History change failed", new Error("database or disk is full")], "History change failed: database or disk is full"],
    [["Voices unavailable", { code: 3 }], 'Voices unavailable: {"code":3}'],
    [["A settings listener failed:", new Error("boom")], "A settings listener failed: boom"],
    [["key status", "sk-abcdefghijklmnopqrstuvwx"], "key status: [redacted]"],
  ])("logs %j as one diagnostics line and still prints it", (args, line) => {
    const printed = vi.fn();
    const target = { error: printed };
    const undo = forwardConsoleErrors("panel", target);
    target.error(...args);
    expect(printed).toHaveBeenCalledWith(...args);
    expect(readDiagnostics()[0]).toMatchObject({ source: "panel", message: line });
    undo();
    target.error("after");
    expect(readDiagnostics()).toHaveLength(1);
    expect(target.error).toBe(printed);
  });
});
