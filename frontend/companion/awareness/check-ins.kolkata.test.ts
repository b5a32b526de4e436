// @vitest-environment node
import { afterAll } from "vitest";
import { defineCheckInCases } from "./check-in-cases";

// A zone without daylight saving, half an hour off the hour from UTC.
const previous = process.env.TZ;
process.env.TZ = "Asia/Kolkata";
afterAll(() => {
  process.env.TZ = previous;
});

defineCheckInCases("Asia/Kolkata", [2025, 6, 11, 0]);
