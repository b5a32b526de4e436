import { describe, expect, it } from "vitest";
import { parseIsoDateTime } from "./iso-date";

describe("parseIsoDateTime", () => {
  it.each([
    ["2025-05-04T17:30:00Z", Date.UTC(2025, 4, 4, 17, 30)],
    ["2025-05-04T17:30:00.250Z", Date.UTC(2025, 4, 4, 17, 30, 0, 250)],
    ["2025-05-04T17:30+05:30", Date.UTC(2025, 4, 4, 12, 0)],
    ["2025-05-04T17:30-0100", Date.UTC(2025, 4, 4, 18, 30)],
    ["2024-02-29T00:00:00z", Date.UTC(2024, 1, 29)],
  ])("reads %s", (text, ms) => {
    expect(parseIsoDateTime(text)).toBe(ms);
  });

  it("reads a time without offset, and a date alone, as local time", () => {
    expect(parseIsoDateTime("2025-05-04T17:30")).toBe(new Date(2025, 4, 4, 17, 30).getTime());
    expect(parseIsoDateTime("2025-05-04")).toBe(new Date(2025, 4, 4).getTime());
  });

  it.each([
    "next friday",
    "May 4, 2025 17:30",
    "2025-02-30T10:00",
    "2023-02-29",
    "2025-13-01",
    "2025-05-04T24:00",
    "2025-05-04T10:60",
    "2025-05-04T10:00:00+25:00",
    "2025-5-4",
    "1746378000000",
    "2025-05-04T10",
    "",
  ])("refuses %j", (text) => {
    expect(parseIsoDateTime(text)).toBeNull();
  });
});
