import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { useAction, type RunOptions } from "./use-action";

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

describe("useAction", () => {
  it.each<[string, () => Promise<number>, RunOptions<number>, { tone: string; text: string } | null, boolean]>([
    ["a fixed ok text", async () => 3, { ok: "Done." }, { tone: "ok", text: "Done." }, true],
    ["an ok text from the result", async () => 3, { ok: (n) => `${n} found.` }, { tone: "ok", text: "3 found." }, true],
    ["no ok text: the pending one clears", async () => 3, { pending: "Working…" }, null, true],
    ["a failure's own sentence", () => Promise.reject(new Error("The disk is full.")), {}, { tone: "err", text: "The disk is full." }, false],
    ["a thrown string, without an Error: prefix", () => Promise.reject("No answer."), {}, { tone: "err", text: "No answer." }, false],
    ["a failure with no words", () => Promise.reject(new Error("")), {}, { tone: "err", text: "Something went wrong." }, false],
  ])("%s", async (_, work, options, status, succeeded) => {
    const { result } = renderHook(() => useAction());
    let done: boolean | undefined;
    await act(async () => void (done = await result.current.run(work, options)));
    expect(result.current.status).toEqual(status);
    expect(result.current.busy).toBe(false);
    expect(done).toBe(succeeded);
  });

  it("is busy and shows the pending text while the work runs", async () => {
    const { result } = renderHook(() => useAction());
    const work = deferred<void>();
    let running!: Promise<boolean>;
    act(() => void (running = result.current.run(() => work.promise, { pending: "Connecting…" })));
    expect(result.current.busy).toBe(true);
    expect(result.current.status).toEqual({ tone: "neutral", text: "Connecting…" });
    await act(async () => {
      work.resolve();
      await running;
    });
    expect(result.current.busy).toBe(false);
  });

  // The first run answers after something newer happened: its answer must not be shown.
  // Unmounted, the last render stays as it was: still busy, nothing set since.
  it.each([
    ["a newer run started", "newer", { tone: "neutral", text: "Second…" }, true],
    ["the card was reset", "reset", null, false],
    ["the card was unmounted", "unmount", null, true],
  ] as const)("drops a late result and a late failure when %s", async (_, then, status, busy) => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    for (const outcome of ["result", "failure"] as const) {
      const { result, unmount } = renderHook(() => useAction());
      const first = deferred<string>();
      const newer = deferred<string>();
      let late!: Promise<boolean>;
      act(() => void (late = result.current.run(() => first.promise, { ok: (text) => text })));
      if (then === "newer") act(() => void result.current.run(() => newer.promise, { pending: "Second…" }));
      if (then === "reset") act(() => result.current.reset());
      if (then === "unmount") unmount();
      await act(async () => {
        if (outcome === "result") first.resolve("First.");
        else first.reject(new Error("First failed."));
        expect(await late).toBe(false);
      });
      expect(result.current.status).toEqual(status);
      expect(result.current.busy).toBe(busy);
      if (outcome === "failure") expect(logged).toHaveBeenLastCalledWith("An earlier action failed", new Error("First failed."));
    }
  });

  it("tells the work whether it is still current", async () => {
    const { result } = renderHook(() => useAction());
    const first = deferred<void>();
    const seen: boolean[] = [];
    act(() => void result.current.run(async (current) => (seen.push(current()), await first.promise, seen.push(current()))));
    act(() => result.current.reset());
    await act(async () => first.resolve());
    expect(seen).toEqual([true, false]);
  });
});
