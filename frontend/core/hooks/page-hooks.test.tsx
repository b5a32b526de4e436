import { act, render, renderHook, screen, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";
import { INITIAL_CHAT_STATE, type ChatState } from "../chat-state";
import { EVENTS } from "../events";
import { createFakeHost, type FakeHost } from "../testing";
import { HostContext, useHost } from "../host/host-context";
import { useAsync } from "./useAsync";
import { useChatState } from "./useChatState";
import { useDataChanged } from "./useDataChanged";
import { useSettings } from "./useSettings";

const wrapperFor = (host: FakeHost) =>
  function Wrapper({ children }: { children: ReactNode }) {
    return <HostContext.Provider value={host}>{children}</HostContext.Provider>;
  };

describe("useHost", () => {
  it("fails outside a host context", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(() => renderHook(() => useHost())).toThrow("HostContext missing");
  });
});

describe("useSettings", () => {
  it("re-renders with every change and updates through the store", async () => {
    const host = createFakeHost();
    function Name() {
      const [settings, update] = useSettings();
      return <button onClick={() => void update((s) => void (s.personality.name = "Nova"))}>{settings.personality.name}</button>;
    }
    render(<Name />, { wrapper: wrapperFor(host) });
    expect(screen.getByRole("button").textContent).toBe("Mavo");
    await act(async () => screen.getByRole("button").click());
    expect(screen.getByRole("button").textContent).toBe("Nova");
    await act(() => host.settings.update((s) => void (s.personality.name = "Ada")));
    expect(screen.getByRole("button").textContent).toBe("Ada");
  });
});

describe("useChatState", () => {
  it("asks for the state once listening and shows the answer at once", async () => {
    const host = createFakeHost({ listenDelayMs: 5 });
    const { result, unmount } = renderHook(() => useChatState(), { wrapper: wrapperFor(host) });
    expect(result.current).toBe(INITIAL_CHAT_STATE);
    await waitFor(() => expect(host.emitted.map(({ name, payload }) => ({ name, payload }))).toEqual([{ name: EVENTS.command, payload: { type: "request-state" } }]));
    const midReply: ChatState = { ...INITIAL_CHAT_STATE, busy: true, streaming: "Once upon" };
    act(() => host.deliver(EVENTS.state, midReply));
    expect(result.current).toEqual(midReply);
    unmount();
    host.deliver(EVENTS.state, INITIAL_CHAT_STATE);
  });

  it("removes a listener whose registration finishes after the view went away", async () => {
    const host = createFakeHost({ listenDelayMs: 10 });
    const { unmount } = renderHook(() => useChatState(), { wrapper: wrapperFor(host) });
    unmount();
    await new Promise((r) => setTimeout(r, 30));
    expect(host.emitted).toEqual([]);
  });
});

describe("useDataChanged", () => {
  it("reloads on its own keys only", async () => {
    const host = createFakeHost();
    const reload = vi.fn();
    renderHook(() => useDataChanged(["tasks", "reminders"], reload), { wrapper: wrapperFor(host) });
    await waitFor(() => expect(reload).toHaveBeenCalledTimes(1));
    act(() => {
      host.deliver(EVENTS.dataChanged, "tasks");
      host.deliver(EVENTS.dataChanged, "reminders");
      host.deliver(EVENTS.dataChanged, "memories");
    });
    expect(reload).toHaveBeenCalledTimes(3);
  });

  it("does not reload again for an equal list in a new object", async () => {
    const host = createFakeHost();
    const reload = vi.fn();
    const { rerender } = renderHook(({ keys }) => useDataChanged(keys, reload), {
      wrapper: wrapperFor(host),
      initialProps: { keys: ["tasks"] },
    });
    await waitFor(() => expect(reload).toHaveBeenCalledTimes(1));
    rerender({ keys: ["tasks"] });
    await new Promise((r) => setTimeout(r, 10));
    expect(reload).toHaveBeenCalledTimes(1);
    rerender({ keys: ["memories"] });
    await waitFor(() => expect(reload).toHaveBeenCalledTimes(2));
  });

  it("listens before it loads, so a change announced during the load is not missed", async () => {
    const host = createFakeHost({ listenDelayMs: 5 });
    const order: string[] = [];
    const listen = host.events.listen.bind(host.events);
    host.events.listen = async (name, handler) => {
      const stop = await listen(name, handler);
      order.push("listening");
      return stop;
    };
    const reload = vi.fn(() => {
      order.push("reload");
    });
    renderHook(() => useDataChanged(["tasks"], reload), { wrapper: wrapperFor(host) });
    await waitFor(() => expect(order).toEqual(["listening", "reload"]));
    act(() => host.deliver(EVENTS.dataChanged, "tasks"));
    expect(reload).toHaveBeenCalledTimes(2);
  });
  it("loads anyway when the host cannot listen", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const host = createFakeHost();
    host.events.listen = () => Promise.reject(new Error("no bridge"));
    const reload = vi.fn();
    renderHook(() => useDataChanged(["tasks"], reload), { wrapper: wrapperFor(host) });
    await waitFor(() => expect(reload).toHaveBeenCalledTimes(1));
  });
});

describe("useAsync", () => {
  it("reports a plain-text failure as an error object and recovers on reload", async () => {
    let fail = true;
    const { result } = renderHook(() =>
      useAsync(async () => {
        if (fail) throw "offline";
        return 42;
      }, []),
    );
    expect(result.current.loading).toBe(true);
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(result.current.error).toBeInstanceOf(Error);
    expect(result.current.error?.message).toBe("offline");
    fail = false;
    act(() => result.current.reload());
    await waitFor(() => expect(result.current.data).toBe(42));
    expect(result.current.error).toBeNull();
  });

  it("keeps the data while reloading", async () => {
    let gate: Promise<number> = Promise.resolve(1);
    const { result } = renderHook(() => useAsync(() => gate, []));
    await waitFor(() => expect(result.current.data).toBe(1));
    let finish: (v: number) => void = () => undefined;
    gate = new Promise<number>((r) => (finish = r));
    act(() => result.current.reload());
    expect(result.current).toMatchObject({ data: 1, loading: true, error: null });
    await act(async () => finish(2));
    expect(result.current).toMatchObject({ data: 2, loading: false });
  });

  it("a slow first load that ends after a faster second one does not overwrite it", async () => {
    const resolvers = new Map<string, (v: string) => void>();
    const { result, rerender } = renderHook(
      ({ id }) => useAsync(() => new Promise<string>((r) => resolvers.set(id, r)), [id]),
      { initialProps: { id: "slow" } },
    );
    rerender({ id: "fast" });
    act(() => resolvers.get("fast")!("fast result"));
    await waitFor(() => expect(result.current.data).toBe("fast result"));
    await act(async () => resolvers.get("slow")!("slow result"));
    expect(result.current.data).toBe("fast result");
    expect(result.current.loading).toBe(false);
  });
});
