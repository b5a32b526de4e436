// @vitest-environment node
import { afterAll } from "vitest";
import { defineCheckInCases } from "./check-in-cases";

// A zone with daylight saving; the day chosen is the spring change (9 March 2025),
// whose night lacks the hour from 02:00 to 03:00.
const previous = process.env.TZ;
process.env.TZ = "America/New_York";
afterAll(() => {
  process.env.TZ = previous;
});

defineCheckInCases("America/New_York", [2025, 3, 8, 0]);
