// bench/support/alone.mjs on a process tree whose child ends between being
// listed and being read: the ended child is left out, the rest is measured.
import { spawn } from "node:child_process";
import assert from "node:assert/strict";
import { test } from "node:test";
import { aloneUss } from "../../bench/support/alone.mjs";

test("a child that ended after it was listed is skipped, not an error", async () => {
  const child = spawn("sleep", ["30"], { stdio: "ignore" });
  const listed = [process.pid, child.pid];
  child.kill("SIGKILL");
  await new Promise((resolve) => child.once("exit", resolve));
  const alone = aloneUss(listed);
  // Without root the page frames are unreadable and nothing is known; with it, this process alone.
  if (alone !== null) {
    assert.deepEqual([...alone.keys()], [process.pid]);
    assert.ok(alone.get(process.pid) > 0);
  }
});
