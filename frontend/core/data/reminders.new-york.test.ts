// @vitest-environment node
import { afterAll, expect, it } from "vitest";
import { defineReminderCases, local } from "./reminder-cases";
import { nextAfterFire } from "./reminders";

// A zone with daylight saving: clocks go forward on 9 March 2025, back on 2 November.
const previous = process.env.TZ;
process.env.TZ = "America/New_York";
afterAll(() => {
  process.env.TZ = previous;
});

defineReminderCases("America/New_York", 300);

it("lands a daily reminder 23 and 25 hours later across the clock changes", () => {
  const spring = local([2025, 3, 8, 8]);
  expect(nextAfterFire("daily", spring, spring)! - spring).toBe(23 * 3_600_000);
  const autumn = local([2025, 11, 1, 8]);
  expect(nextAfterFire("daily", autumn, autumn)! - autumn).toBe(25 * 3_600_000);
});
