// Soak: N typed turns on the real app against the scripted Ollama peer, with
// the PSS of the host and each of its processes printed every 25 turns (and the
// DOM size of both pages), so memory kept per turn shows as growth. Printed,
// never asserted.
// Usage (from the repository root, on a desktop session):
//   node bench/soak/run.mjs build/mavo [turns]
import { readFileSync, readdirSync, rmSync } from "node:fs";
import { resolve } from "node:path";
import { startOllamaPeer } from "../../tests/peers/model-peers.mjs";
import { openQuickInput, seedCompanionSettings, storedMessages, typeMessage } from "../../tests/e2e/companion.e2e.mjs";
import { appFolders, sleep, waitFor, withApp } from "../../tests/e2e/webdriver.mjs";

const binary = resolve(process.argv[2] ?? "build/mavo");
const turns = Number(process.argv[3] ?? 200);
const EVERY = 25;

function children(pid) {
  const out = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (ppid === pid) out.push(Number(entry), ...children(Number(entry)));
    } catch {}
  }
  return out;
}

const pssMiB = (pid) => {
  try {
    const m = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").match(/^Pss:\s+(\d+) kB/m);
    return m ? Number(m[1]) / 1024 : 0;
  } catch {
    return 0;
  }
};

/** The app's process (the driver starts it) and everything under it. */
function appTree(driverPid) {
  const mavo = children(driverPid).find((pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, "utf8").trim() === "mavo";
    } catch {
      return false;
    }
  });
  if (!mavo) return [];
  return [mavo, ...children(mavo)].map((pid) => ({
    pid,
    name: pid === mavo ? "host" : readFileSync(`/proc/${pid}/comm`, "utf8").trim(),
    mib: pssMiB(pid),
  }));
}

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
    const input = await openQuickInput(d);
    const sample = async (turn) => {
      await sleep(1500); // timers of the last turn settle
      const tree = appTree(d.proc.pid);
      lines.push({ turn, tree, dom: await domSize() });
      const cells = tree.map((p) => `${p.name} ${p.mib.toFixed(1)}`).join("  ");
      const total = tree.reduce((s, p) => s + p.mib, 0);
      console.log(`turn ${String(turn).padStart(4)}  total ${total.toFixed(1)} MiB  ${cells}  dom ${lines.at(-1).dom.companion}/${lines.at(-1).dom.panel}`);
    };
    await sample(0);
    for (let i = 1; i <= turns; i++) {
      const before = storedMessages(env).filter((m) => m.role === "assistant").length;
      await typeMessage(d, input, `Soak message ${i}, how are you`);
      await waitFor(() => storedMessages(env).filter((m) => m.role === "assistant").length > before, {
        what: "the stored reply",
        timeout: 20000,
        interval: 20,
      });
      await waitFor(
        () => d.exec("return !document.querySelector('input[aria-label=\"Message Mavo\"]').placeholder.includes('replying')"),
        { what: "the turn to end" },
      );
      if (i % EVERY === 0) await sample(i);
    }
  });
} finally {
  await peer.close();
  rmSync(root, { recursive: true, force: true });
}
if (lines.length > 1) {
  const total = (l) => l.tree.reduce((s, p) => s + p.mib, 0);
  const first = lines[1] ?? lines[0];
  const last = lines.at(-1);
  const span = last.turn - first.turn;
  if (span > 0) console.log(`growth from turn ${first.turn} to ${last.turn}: ${(((total(last) - total(first)) * 1024) / span).toFixed(0)} KiB a turn`);
}
