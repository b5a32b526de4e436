import { act, render, renderHook, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";
import { HostContext } from "../host/host-context";
import { createFakeHost, type FakeHost } from "../testing";
import { useHostEvent } from "./useHostEvent";
import { useStore, type Store } from "./useStore";

const wrapperFor = (host: FakeHost) =>
  function Wrapper({ children }: { children: ReactNode }) {
    return <HostContext.Provider value={host}>{children}</HostContext.Provider>;
  };

function counterStore(): Store<number> & { bump(): void } {
  let value = 0;
  const listeners = new Set<() => void>();
  return {
    get: () => value,
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    bump() {
      value += 1;
      for (const l of listeners) l();
    },
  };
}

describe("useStore", () => {
  it("shows the current value and follows every change", () => {
    const store = counterStore();
    function Count() {
      return <span>{useStore(store)}</span>;
    }
    render(<Count />);
    expect(screen.getByText("0")).toBeTruthy();
    act(() => store.bump());
    act(() => store.bump());
    expect(screen.getByText("2")).toBeTruthy();
  });
});

describe("useHostEvent", () => {
  it("hands every payload to the latest handler and says when it listens", async () => {
    const host = createFakeHost();
    const seen: string[] = [];
    const ready = vi.fn();
    const { rerender } = renderHook(({ tag }) => useHostEvent<string>("x", (p) => seen.push(`${tag}${p}`), ready), {
      wrapper: wrapperFor(host),
      initialProps: { tag: "a" },
    });
    await act(async () => undefined);
    expect(ready).toHaveBeenCalledTimes(1);
    act(() => host.deliver("x", "1"));
    rerender({ tag: "b" });
    act(() => host.deliver("x", "2"));
    act(() => host.deliver("y", "3"));
    expect(seen).toEqual(["a1", "b2"]);
  });

  it("removes a listener whose registration finished after the view went away", async () => {
    const host = createFakeHost({ listenDelayMs: 5 });
    const handler = vi.fn();
    const { unmount } = renderHook(() => useHostEvent("x", handler), { wrapper: wrapperFor(host) });
    unmount();
    await new Promise((r) => setTimeout(r, 20));
    host.deliver("x", 1);
    expect(handler).not.toHaveBeenCalled();
  });
});
