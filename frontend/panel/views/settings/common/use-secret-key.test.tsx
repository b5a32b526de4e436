import { act, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, it } from "vitest";
import { HostContext } from "../../../../core";
import { createFakeHost } from "../../../../core/testing";
import { ConfirmProvider } from "../../../shell/confirm";
import { useSecretKey } from "./use-secret-key";

describe("useSecretKey", () => {
  it("drops the answer about a key that is no longer asked for", async () => {
    const host = createFakeHost();
    const answers = new Map<string, (found: string | null) => void>();
    host.secrets.status = (id) => new Promise((resolve) => answers.set(id, resolve));
    const wrapper = ({ children }: { children: ReactNode }) => (
      <HostContext.Provider value={host}>
        <ConfirmProvider>{children}</ConfirmProvider>
      </HostContext.Provider>
    );
    const { result, rerender } = renderHook(({ id }) => useSecretKey(id, { announce: false }), {
      wrapper,
      initialProps: { id: "search-brave" as string | undefined },
    });
    expect(result.current.host).toBeUndefined();
    rerender({ id: "search-tavily" });
    await act(async () => answers.get("search-brave")!("api.search.brave.com"));
    expect(result.current.host).toBeUndefined();
    await act(async () => answers.get("search-tavily")!(null));
    expect(result.current.host).toBeNull();
    rerender({ id: undefined });
    expect(result.current.host).toBeNull();
  });
});
