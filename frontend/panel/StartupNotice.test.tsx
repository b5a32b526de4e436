import { render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { HostContext, type DbHandle, type HostApi } from "../core";
import { StartupNotice } from "./StartupNotice";

function host(onboarded: boolean, openDb: () => Promise<DbHandle>, notices: string[] = []): HostApi {
  return {
    settings: { get: () => ({ onboardingComplete: onboarded }) },
    openDb,
    startupNotices: notices,
  } as unknown as HostApi;
}

const working = () => Promise.resolve({ select: async () => [{ n: 0 }] } as unknown as DbHandle);
const broken = () => Promise.reject(new Error("file is not a database"));

describe("StartupNotice", () => {
  it.each([
    ["a settings file set aside", host(false, working, ["Kept as /x."]), ["Kept as /x."]],
    [
      "a database that cannot be opened",
      host(false, broken),
      [
        "Mavo can't save conversations or memories right now: its database mavo.db couldn't be opened (file is not a database). The file was left as it is.",
      ],
    ],
  ])("on a first run tells of %s", async (_name, api, expected) => {
    render(
      <HostContext.Provider value={api}>
        <StartupNotice />
      </HostContext.Provider>,
    );
    await waitFor(() => expect(screen.getByTestId("startup-notice")).toBeTruthy());
    expect([...screen.getByTestId("startup-notice").querySelectorAll("p")].map((p) => p.textContent)).toEqual(expected);
  });

  it("says nothing once onboarded (the companion tells) or when all is well", async () => {
    for (const api of [host(true, broken, ["Kept as /x."]), host(false, working)]) {
      const { container, unmount } = render(
        <HostContext.Provider value={api}>
          <StartupNotice />
        </HostContext.Provider>,
      );
      await new Promise((r) => setTimeout(r, 10));
      expect(container.textContent).toBe("");
      unmount();
    }
  });
});
