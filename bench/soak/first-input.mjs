// What the first opening of her quick input costs the web process: a fresh
// start, settled for a while, then the quick input opened (a click on her, as
// a user opens it), closed and opened again, then a few typed turns. After
// each step the web process's anonymous memory, USS and USS alone, and what
// became resident or left (all anonymous memory as one, each mapped file by
// name: fonts, libraries). Printed, never asserted.
// Usage (from the repository root, on a desktop session):
//   node bench/soak/first-input.mjs build/mavo [settle seconds=30] [turns=25] [--starts=N]
import { readFileSync, rmSync } from "node:fs";
import { loadavg } from "node:os";
import { resolve } from "node:path";
import { aloneUss } from "../support/alone.mjs";
import { children, comm, rollupKiB } from "../support/proc.mjs";
import { typeTurns } from "../support/typed-turns.mjs";
import { startOllamaPeer } from "../../tests/peers/model-peers.mjs";
import { openQuickInput, seedCompanionSettings } from "../../tests/e2e/companion.e2e.mjs";
import { appFolders, sleep, waitFor, withApp } from "../../tests/e2e/webdriver.mjs";

const args = process.argv.slice(2);
const [binaryArg, settleArg, turnsArg] = args.filter((a) => !a.startsWith("--"));
const binary = resolve(binaryArg ?? "build/mavo");
const settleMs = Number(settleArg ?? 30) * 1000;
const turns = Number(turnsArg ?? 25);
const starts = Number(args.find((a) => a.startsWith("--starts="))?.slice(9) ?? 1);
const SETTLE_AFTER_STEP_MS = 8000; // the greeting's bubble shown and gone, timers run

const MiB = (kib) => (kib / 1024).toFixed(1);

/** Resident KiB of each mapped file by name, and of all anonymous memory (the heap with it). */
function residentMap(pid) {
  const out = new Map();
  let name = "";
  for (const line of readFileSync(`/proc/${pid}/smaps`, "utf8").split("\n")) {
    const head = line.match(/^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ (\S+)\s*(.*)$/);
    if (head) {
      name = head[1] === "0" || head[2].startsWith("[") ? "anonymous (heap, stacks, regions)" : head[2].replace(/^.*\//, "");
      continue;
    }
    const m = line.match(/^Rss:\s+(\d+) kB/);
    if (m && Number(m[1]) > 0) out.set(name, (out.get(name) ?? 0) + Number(m[1]));
  }
  return out;
}

function webProcess(driverPid) {
  const host = children(driverPid).find((pid) => comm(pid) === "mavo");
  return host ? children(host).find((pid) => comm(pid).startsWith("WebKitWebProces")) : undefined;
}

function snapshot(pid) {
  const alone = aloneUss([pid]);
  return {
    anon: rollupKiB(pid, "Anonymous"),
    uss: rollupKiB(pid, "Private_Clean") + rollupKiB(pid, "Private_Dirty"),
    alone: alone?.get(pid) ?? null,
    map: residentMap(pid),
  };
}

function report(label, before, after) {
  const aloneBy = after.alone === null ? null : after.alone - before.alone;
  const alone = aloneBy === null ? "-" : `${aloneBy >= 0 ? "+" : ""}${aloneBy.toFixed(1)}`;
  console.log(
    `${label.padEnd(34)} anonymous ${MiB(after.anon)} MiB (${after.anon >= before.anon ? "+" : ""}${MiB(after.anon - before.anon)}),` +
      ` USS ${MiB(after.uss)} (${after.uss >= before.uss ? "+" : ""}${MiB(after.uss - before.uss)}), alone ${alone}  load ${loadavg()[0].toFixed(1)}`,
  );
  const names = new Set([...before.map.keys(), ...after.map.keys()]);
  const moved = [...names]
    .map((n) => [n, (after.map.get(n) ?? 0) - (before.map.get(n) ?? 0)])
    .filter(([, d]) => Math.abs(d) >= 256)
    .sort((a, b) => Math.abs(b[1]) - Math.abs(a[1]));
  for (const [n, d] of moved.slice(0, 8)) console.log(`    ${d >= 0 ? "+" : ""}${MiB(d).padStart(6)} MiB  ${n}`);
}

const CLOSE_INPUT = `const input = document.querySelector("input[aria-label='Message Mavo']");
  input?.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
  return null;`;

for (let start = 1; start <= starts; start++) {
  const { root, env } = appFolders("mavo-first-input-");
  const peer = await startOllamaPeer({ port: 0, reply: "Hello from Ollama — ok ✓", delayMs: 2 });
  try {
    seedCompanionSettings(env, peer.url);
    await withApp({ binary, env }, async (d) => {
      await waitFor(() => d.exec("return !!document.querySelector('.avatar-stage.ready canvas')"), { what: "the character", timeout: 60000 });
      await sleep(settleMs);
      const pid = webProcess(d.proc.pid);
      console.log(`== start ${start}: web process ${pid}, settled ${settleMs / 1000} s`);
      const base = snapshot(pid);
      report("settled", base, base);
      await openQuickInput(d);
      await sleep(SETTLE_AFTER_STEP_MS);
      const opened = snapshot(pid);
      report("quick input opened the first time", base, opened);
      await d.exec(CLOSE_INPUT);
      await sleep(2000);
      await openQuickInput(d);
      await sleep(SETTLE_AFTER_STEP_MS);
      const again = snapshot(pid);
      report("closed and opened again", opened, again);
      await d.cmd("POST", "/timeouts", { script: 600_000 });
      const failed = await typeTurns(d, { first: 1, count: turns, words: "Message" });
      if (failed) console.log(`the turns stopped: ${failed}`);
      await sleep(SETTLE_AFTER_STEP_MS);
      report(`${turns} typed turns after`, again, snapshot(pid));
    });
  } finally {
    await peer.close();
    rmSync(root, { recursive: true, force: true });
  }
}
