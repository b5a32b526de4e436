// Start-up benchmark: time from launch until both windows exist, and the
// memory (summed PSS) of the host and its web processes once both pages have
// loaded and the companion is shown, split per process. Printed, never asserted.
// Usage: node bench/startup/run.mjs [path/to/mavo] [runs]   (needs a display)
import { spawn } from "node:child_process";
import { rmSync } from "node:fs";
import { children, comm, rollupKiB } from "../support/proc.mjs";
import { resolve } from "node:path";
import { appFolders, seedSettings } from "../../tests/e2e/webdriver.mjs";

const binary = resolve(process.argv[2] ?? "build/mavo");
const runs = Number(process.argv[3] ?? 5);
const settleMs = 5000;


export const pssKiB = (pid) => rollupKiB(pid, "Pss");

/** What a process is: the host, or a WebKit helper by its program name. */
export function processName(pid, hostPid) {
  if (pid === hostPid) return "host";
  return comm(pid) || "?";
}

/** PSS per process of the host's tree, largest web process first after the host. */
export function treeMemory(hostPid) {
  const pids = [hostPid, ...children(hostPid)];
  const rows = pids.map((pid) => ({ pid, name: processName(pid, hostPid), mib: pssKiB(pid) / 1024 }));
  rows.sort((a, b) => (a.name === "host" ? -1 : b.name === "host" ? 1 : b.mib - a.mib));
  return rows;
}

function once() {
  return new Promise((done, fail) => {
    const { root, env } = appFolders("mavo-bench-");
    // An onboarded user: the companion shows itself, the panel page loads hidden.
    seedSettings(env, { onboardingComplete: true, voice: { ttsEnabled: false } });
    const started = process.hrtime.bigint();
    const p = spawn(binary, [], { env: { ...env, MAVO_STARTUP_TRACE: "1" }, stdio: ["ignore", "ignore", "pipe"] });
    let createdMs = null;
    p.stderr.on("data", (d) => {
      if (createdMs === null && String(d).includes("mavo: windows created")) {
        createdMs = Number(process.hrtime.bigint() - started) / 1e6;
        setTimeout(() => {
          const rows = treeMemory(p.pid);
          p.kill("SIGKILL");
          for (const { pid } of rows) try { process.kill(pid, "SIGKILL"); } catch {}
          rmSync(root, { recursive: true, force: true });
          done({ createdMs, rows, totalMiB: rows.reduce((sum, r) => sum + r.mib, 0) });
        }, settleMs);
      }
    });
    p.on("exit", (code) => createdMs === null && fail(new Error(`mavo exited early with ${code}`)));
  });
}

const results = [];
for (let i = 0; i < runs; i++) results.push(await once());
const stat = (values) => {
  const v = [...values].sort((a, b) => a - b);
  return `min ${v[0].toFixed(1).padStart(6)}  median ${v[Math.floor(v.length / 2)].toFixed(1).padStart(6)}  max ${v[v.length - 1].toFixed(1).padStart(6)}`;
};
console.log(`runs: ${runs}, processes: ${results[0].rows.length}`);
console.log(`launch to both windows created (ms):  ${stat(results.map((r) => r.createdMs))}`);
// Rows by position: the host, then the web processes largest first.
results[0].rows.forEach((row, i) => {
  const label = `${row.name} #${i}`.padEnd(22);
  console.log(`  ${label} PSS (MiB):    ${stat(results.map((r) => r.rows[i]?.mib ?? 0))}`);
});
console.log(`host + web processes PSS after ${settleMs} ms (MiB): ${stat(results.map((r) => r.totalMiB))}`);
