import { act, screen } from "@testing-library/react";
import { afterAll, afterEach, describe, expect, it, vi } from "vitest";
import { panelFixture, renderPanel } from "../../testing";
import { DataCard } from "./DataCard";

// A zone nine hours ahead of UTC: just after its midnight, UTC is still on the day before.
const previous = process.env.TZ;
process.env.TZ = "Asia/Tokyo";
afterAll(() => {
  process.env.TZ = previous;
});
afterEach(() => vi.useRealTimers());

describe("export", () => {
  it("names the file by the UTC date, also at 00:30 local time east of UTC", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true, toFake: ["Date"] });
    vi.setSystemTime(new Date("2026-03-04T15:30:00Z"));
    expect([new Date().getDate(), new Date().getHours(), new Date().getMinutes()]).toEqual([5, 0, 30]);
    const fixture = await panelFixture({ saveAnswer: true });
    await fixture.repo!.addTask("Plant tomatoes");
    await renderPanel(<DataCard />, fixture);
    await act(async () => screen.getByRole("button", { name: "Export data" }).click());
    expect(fixture.host.saved.map((f) => f.name)).toEqual(["mavo-export-2026-03-04.json"]);
    const text = fixture.host.saved[0].text;
    const file = JSON.parse(text);
    expect([file.format, file.version, file.tasks.map((t: { title: string }) => t.title)]).toEqual([
      "mavo-export",
      2,
      ["Plant tomatoes"],
    ]);
    expect(text).toBe(JSON.stringify(file, null, 2));
  });

  it("a cancelled dialog ends the export without a message", async () => {
    const fixture = await panelFixture({ saveAnswer: false });
    await renderPanel(<DataCard />, fixture);
    await act(async () => screen.getByRole("button", { name: "Export data" }).click());
    expect(fixture.host.saved).toEqual([]);
    expect(document.querySelector(".data-error")).toBeNull();
  });
});
