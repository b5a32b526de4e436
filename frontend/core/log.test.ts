import { beforeEach, describe, expect, it, vi } from "vitest";
import { clearDiagnostics, logDiagnostic, logNote, readDiagnostics, readMetrics, recordMetrics } from "./log";

beforeEach(() => localStorage.clear());

describe("diagnostics list", () => {
  it("keeps the newest 30 entries, newest first", () => {
    for (let i = 1; i <= 31; i++) logDiagnostic("voice", `entry ${i}`);
    const list = readDiagnostics();
    expect(list).toHaveLength(30);
    expect([list[0]?.message, list[29]?.message]).toEqual(["entry 31", "entry 2"]);
    expect(list[0]).toEqual({ at: expect.any(Number), source: "voice", message: "entry 31" });
  });

  it("marks notes, and lets the oldest notes go before any error", () => {
    logDiagnostic("chat:ollama", "unreachable: connection refused");
    for (let i = 1; i <= 40; i++) logNote("latency", `first token ${i} ms`);
    const list = readDiagnostics();
    expect(list).toHaveLength(30);
    expect(list[0]).toEqual({ at: expect.any(Number), source: "latency", message: "first token 40 ms", kind: "note" });
    expect(list.at(-1)).toEqual({ at: expect.any(Number), source: "chat:ollama", message: "unreachable: connection refused" });
    expect(list.at(-2)?.message).toBe("first token 12 ms");
  });

  it("cuts long messages and redacts keys", () => {
    logDiagnostic("chat:openai", "x".repeat(600));
    logDiagnostic("chat:openai", "auth: Incorrect API key provided: sk-abcdefghijklmnopqrstuvwx");
    const [keyed, long] = readDiagnostics();
    expect(long?.message).toBe("x".repeat(500));
    expect(keyed?.message).toBe("auth: Incorrect API key provided: [redacted]");
  });

  it.each([["{\"at\":1}"], ["not json"], ["null"]])("reads %j as an empty list and replaces it on the next entry", (stored) => {
    localStorage.setItem("mavo.diagnostics", stored);
    expect(readDiagnostics()).toEqual([]);
    logDiagnostic("ollama", "startup: running");
    expect(readDiagnostics().map((e) => e.message)).toEqual(["startup: running"]);
  });

  it("never fails, not even without storage or for a message that is not text", () => {
    logDiagnostic("x", 42 as unknown as string);
    expect(readDiagnostics()).toEqual([]);
    const setItem = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(() => logDiagnostic("x", "y")).not.toThrow();
    expect(() => recordMetrics({ sttMs: 1 })).not.toThrow();
    setItem.mockRestore();
    logDiagnostic("x", "y");
    clearDiagnostics();
    expect(readDiagnostics()).toEqual([]);
  });
});

describe("metrics", () => {
  it("merges a patch into what is stored", () => {
    recordMetrics({ lastReplyMs: 1200, avatarFps: 60 });
    recordMetrics({ sttMs: 900 });
    expect(readMetrics()).toEqual({ lastReplyMs: 1200, avatarFps: 60, sttMs: 900 });
  });

  it("reads unparsable text as empty", () => {
    localStorage.setItem("mavo.metrics", "{oops");
    expect(readMetrics()).toEqual({});
  });
});
