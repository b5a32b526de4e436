// @vitest-environment node
import { afterAll } from "vitest";
import { defineReminderCases } from "./reminder-cases";

// A zone without daylight saving, ahead of UTC by a half hour step.
const previous = process.env.TZ;
process.env.TZ = "Asia/Kolkata";
afterAll(() => {
  process.env.TZ = previous;
});

defineReminderCases("Asia/Kolkata", -330);
