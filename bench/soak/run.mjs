// Soak: N typed turns on the real app against the scripted Ollama peer, with
// the PSS (and, in brackets, the anonymous memory) of the host alone and then
// of each of its processes printed every 25 turns, and the DOM size of both
// pages, so memory kept per turn shows as growth; at the end, the growth per
// turn after the first 25 (the warm-up), the host's alone and all of them
// together. Printed, never asserted.
// Usage (from the repository root, on a desktop session):
//   node bench/soak/run.mjs build/mavo [turns]
import { rmSync } from "node:fs";
import { children, comm, rollupKiB } from "../support/proc.mjs";
import { resolve } from "node:path";
import { startOllamaPeer } from "../../tests/peers/model-peers.mjs";
import { openQuickInput, seedCompanionSettings, storedMessages } from "../../tests/e2e/companion.e2e.mjs";
import { appFolders, sleep, waitFor, withApp } from "../../tests/e2e/webdriver.mjs";

const binary = resolve(process.argv[2] ?? "build/mavo");
const turns = Number(process.argv[3] ?? 200);
const EVERY = 25;


// PSS, and anonymous memory (heaps, JS, buffers): PSS and even the private
// part move when another program maps or unmaps the same libraries; anonymous
// memory is this process's own.
const memory = (pid) => ({ mib: rollupKiB(pid, "Pss") / 1024, anon: rollupKiB(pid, "Anonymous") / 1024 });

/** The app's process (the driver starts it) and everything under it. */
function appTree(driverPid) {
  const mavo = children(driverPid).find((pid) => comm(pid) === "mavo");
  if (!mavo) return [];
  return [mavo, ...children(mavo)].map((pid) => ({
    pid,
    name: pid === mavo ? "host" : comm(pid),
    ...memory(pid),
  }));
}

// Runs in the page: types `count` messages into the quick input, one after the
// other, each once the previous reply has finished.
const TYPE_TURNS = `const [first, count, done] = arguments;
  const input = () => document.querySelector("input[aria-label='Message Mavo']");
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
  const idle = () => input() && !input().placeholder.includes("replying") && !input().disabled;
  const wait = (test, ms) => new Promise((resolve, reject) => {
    const until = Date.now() + ms;
    const poll = () => (test() ? resolve() : Date.now() > until ? reject(new Error("timed out")) : setTimeout(poll, 10));
    poll();
  });
  (async () => {
    for (let i = first; i < first + count; i++) {
      await wait(idle, 20000);
      setValue.call(input(), "Soak message " + i + ", how are you");
      input().dispatchEvent(new Event("input", { bubbles: true }));
      input().form.requestSubmit();
      await wait(() => !idle(), 5000).catch(() => undefined);
      await wait(idle, 20000);
    }
  })().then(() => done(null), (error) => done(String(error)));`;

const { root, env } = appFolders("mavo-soak-");
// A port of its own: no other check needs to wait for this run.
const peer = await startOllamaPeer({ port: 0, reply: "Hello from Ollama — ok ✓", delayMs: 2 });
const lines = [];
try {
  seedCompanionSettings(env, peer.url);
  await withApp({ binary, env }, async (d) => {
    await waitFor(() => d.exec("return !!document.querySelector('.avatar-area')"), { what: "the view", timeout: 15000 });
    const handles = await d.handles();
    const companion = await d.cmd("GET", "/window");
    const panel = handles.find((h) => h !== companion);
    const domSize = async () => {
      const own = await d.exec("return document.getElementsByTagName('*').length");
      if (!panel) return { companion: own, panel: "-" };
      await d.switchTo(panel);
      const other = await d.exec("return document.getElementsByTagName('*').length");
      await d.switchTo(companion);
      return { companion: own, panel: other };
    };
    await openQuickInput(d);
    const sample = async (turn) => {
      await sleep(1500); // timers of the last turn settle
      const tree = appTree(d.proc.pid);
      lines.push({ turn, tree, dom: await domSize() });
      const cell = (p) => `${p.mib.toFixed(1)} (${p.anon.toFixed(1)})`;
      const host = tree.find((p) => p.name === "host");
      const others = tree.filter((p) => p !== host).map((p) => `${p.name} ${cell(p)}`).join("  ");
      const total = tree.reduce((s, p) => s + p.mib, 0);
      const replies = storedMessages(env).filter((m) => m.role === "assistant").length;
      console.log(
        `turn ${String(turn).padStart(4)} (${replies} stored replies)  host ${host ? cell(host) : "-"}  ` +
          `total ${total.toFixed(1)} MiB  ${others}  dom ${lines.at(-1).dom.companion}/${lines.at(-1).dom.panel}`,
      );
    };
    await sample(0);
    // The turns are typed from inside the page, a batch per call, so the
    // driver's own traffic stays out of what is measured.
    await d.cmd("POST", "/timeouts", { script: 600_000 });
    for (let done = 0; done < turns; done += EVERY) {
      const batch = Math.min(EVERY, turns - done);
      const failed = await d.execAsync(TYPE_TURNS, [done + 1, batch]);
      if (failed) throw new Error(failed);
      await sample(done + batch);
    }
  });
} finally {
  await peer.close();
  rmSync(root, { recursive: true, force: true });
}
// Growth per turn from the end of the warm-up (the first sample after turn 0).
if (lines.length > 2) {
  const first = lines[1];
  const last = lines.at(-1);
  const span = last.turn - first.turn;
  const sum = (l, pick, key) => l.tree.filter(pick).reduce((s, p) => s + p[key], 0);
  const perTurn = (pick, key) => (((sum(last, pick, key) - sum(first, pick, key)) * 1024) / span).toFixed(0);
  for (const [label, pick] of [["the host", (p) => p.name === "host"], ["all processes", () => true]])
    console.log(
      `growth of ${label} from turn ${first.turn} to ${last.turn}: ` +
        `PSS ${perTurn(pick, "mib")} KiB a turn, anonymous ${perTurn(pick, "anon")} KiB a turn`,
    );
}
