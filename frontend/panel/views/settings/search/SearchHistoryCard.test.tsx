import { act, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { HostContext } from "../../../../core";
import { openFtsDb } from "../../../../core/data/test-db";
import { createFakeHost } from "../../../../core/testing";
import { ConfirmProvider } from "../../../shell/confirm";
import { panelFixture, renderPanel } from "../../../testing";
import { SearchHistoryCard } from "./SearchHistoryCard";

async function clearHistory(withDb: boolean) {
  const fixture = await panelFixture({ withDb });
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  await fixture.repo?.addSearch("weather in Pune", "wikipedia", 5);
  await renderPanel(<SearchHistoryCard />, fixture);
  await act(async () => screen.getByRole("button", { name: "Clear search history" }).click());
  expect(screen.getByRole("heading", { name: "Clear search history?" })).toBeTruthy();
  await act(async () => screen.getByRole("button", { name: "Clear" }).click());
  return fixture;
}

describe("clearing the search history", () => {
  it("removes every saved query and says so", async () => {
    const { repo } = await clearHistory(true);
    expect(await repo!.listSearches()).toEqual([]);
    expect(screen.getByRole("status").textContent).toBe("Search history cleared.");
    expect(screen.getByRole("status").querySelector(".badge")?.className).toBe("badge ok");
  });

  it("works on a first run, before any window has migrated the database", async () => {
    const db = openFtsDb();
    const host = createFakeHost({ echo: true, db });
    render(
      <HostContext.Provider value={host}>
        <ConfirmProvider>
          <SearchHistoryCard />
        </ConfirmProvider>
      </HostContext.Provider>,
    );
    await act(async () => screen.getByRole("button", { name: "Clear search history" }).click());
    await act(async () => screen.getByRole("button", { name: "Clear" }).click());
    expect(screen.getByRole("status").textContent).toBe("Search history cleared.");
    expect(await db.select("SELECT COUNT(*) AS n FROM search_history")).toEqual([{ n: 0 }]);
  });

  it("without a database shows why it failed", async () => {
    await clearHistory(false);
    expect(screen.getByRole("alert").textContent).toBe("Search history couldn't be cleared: no database");
    expect(screen.getByRole("alert").querySelector(".badge")?.className).toBe("badge err");
  });
});
