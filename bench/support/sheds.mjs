// What the soak benches read of the web process's memory limits at work: the
// times WebKit shed its caches (bench/soak/sheds.c, loaded into the app), the
// footprint it compares with the limits, and CPU time.
import { existsSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";

/**
 * The counter built beside `binary` (build/bench/soak_sheds.so), noting into
 * `log`: env to start the app with (empty when it is not built), and sheds(),
 * the web process's sheds so far as {pid, at (wall clock ms), us, cpuUs}.
 */
export function shedCounter(binary, log) {
  const library = join(dirname(binary), "bench", "soak_sheds.so");
  if (!existsSync(library)) return { available: false, env: {}, sheds: () => [] };
  const preload = [process.env.LD_PRELOAD, library].filter(Boolean).join(" ");
  return {
    available: true,
    env: { LD_PRELOAD: preload, MAVO_BENCH_SHEDS: log },
    sheds() {
      let text = "";
      try {
        text = readFileSync(log, "utf8");
      } catch {}
      return text
        .split("\n")
        .map((line) => line.split(" "))
        .filter((f) => f.length === 5 && f[1].startsWith("WebKitWebProces"))
        .map(([pid, , at, us, cpuUs]) => ({ pid: Number(pid), at: Number(at), us: Number(us), cpuUs: Number(cpuUs) }));
    },
  };
}

/**
 * The footprint WebKit holds against its limits, in MiB: the private dirty
 * pages of anonymous mappings (no file, the heap, the stacks), read from smaps
 * as WebKit reads it. null once the process is gone.
 */
export function footprintMiB(pid) {
  let text;
  try {
    text = readFileSync(`/proc/${pid}/smaps`, "utf8");
  } catch {
    return null;
  }
  let anonymous = false;
  let kib = 0;
  for (const line of text.split("\n")) {
    const head = line.match(/^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \d+\s*(.*)$/);
    if (head) {
      const path = head[1];
      anonymous = path === "" || path.startsWith("[heap]") || path.startsWith("[stack");
      continue;
    }
    if (anonymous) {
      const m = line.match(/^Private_Dirty:\s+(\d+) kB/);
      if (m) kib += Number(m[1]);
    }
  }
  return kib / 1024;
}

/** CPU seconds a process has used (all its threads, user and system); null once it is gone. */
export function cpuSeconds(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return (Number(fields[11]) + Number(fields[12])) / 100; // utime, stime in clock ticks
  } catch {
    return null;
  }
}
