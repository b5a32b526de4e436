// Start-up benchmark: time from launch until both windows exist, and the
// resident memory (summed PSS) of the host and its web processes once the
// pages have loaded. Printed, never asserted.
// Usage: node bench/startup/run.mjs [path/to/mavo] [runs]   (needs a display)
import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, chmodSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const binary = resolve(process.argv[2] ?? "build/mavo");
const runs = Number(process.argv[3] ?? 5);
const settleMs = 3000;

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

function pssKiB(pid) {
  try {
    const m = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").match(/^Pss:\s+(\d+) kB/m);
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

function once() {
  return new Promise((done, fail) => {
    const root = mkdtempSync(join(tmpdir(), "mavo-bench-"));
    const runtime = join(root, "run");
    mkdirSync(runtime);
    chmodSync(runtime, 0o700);
    const env = { ...process.env, MAVO_STARTUP_TRACE: "1", XDG_RUNTIME_DIR: runtime, XDG_DATA_HOME: join(root, "d"), XDG_CONFIG_HOME: join(root, "c") };
    const started = process.hrtime.bigint();
    const p = spawn(binary, [], { env, stdio: ["ignore", "ignore", "pipe"] });
    let createdMs = null;
    p.stderr.on("data", (d) => {
      if (createdMs === null && String(d).includes("mavo: windows created")) {
        createdMs = Number(process.hrtime.bigint() - started) / 1e6;
        setTimeout(() => {
          const pids = [p.pid, ...children(p.pid)];
          const host = pssKiB(p.pid);
          const total = pids.reduce((sum, q) => sum + pssKiB(q), 0);
          p.kill("SIGKILL");
          for (const q of pids) try { process.kill(q, "SIGKILL"); } catch {}
          rmSync(root, { recursive: true, force: true });
          done({ createdMs, hostMiB: host / 1024, totalMiB: total / 1024, processes: pids.length });
        }, settleMs);
      }
    });
    p.on("exit", (code) => createdMs === null && fail(new Error(`mavo exited early with ${code}`)));
  });
}

const results = [];
for (let i = 0; i < runs; i++) results.push(await once());
const stat = (key) => {
  const v = results.map((r) => r[key]).sort((a, b) => a - b);
  return `min ${v[0].toFixed(1)}  median ${v[Math.floor(v.length / 2)].toFixed(1)}  max ${v[v.length - 1].toFixed(1)}`;
};
console.log(`runs: ${runs}, processes: ${results[0].processes}`);
console.log(`launch to both windows created (ms): ${stat("createdMs")}`);
console.log(`host PSS after ${settleMs} ms (MiB):        ${stat("hostMiB")}`);
console.log(`host + web processes PSS (MiB):       ${stat("totalMiB")}`);
