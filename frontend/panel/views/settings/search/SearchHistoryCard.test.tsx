import { act, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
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

  it("without a database shows why it failed", async () => {
    await clearHistory(false);
    expect(screen.getByRole("alert").textContent).toBe("Search history couldn't be cleared: no database");
    expect(screen.getByRole("alert").querySelector(".badge")?.className).toBe("badge err");
  });
});
