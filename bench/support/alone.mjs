// What a process tree would hold with no other copy of the program running.
// A plain USS counts a library's page as private only while no other process
// maps it, so on a machine that runs other WebKit programs (other checks,
// other copies of the app) the same start reads 60 MiB lower or higher as they
// come and go. Here a file page counts for a process of the tree when no
// other process maps it, leaving out the hosts and WebKit helpers of other
// copies; anonymous memory is the private memory smaps gives. Page frames
// need root: elsewhere aloneUss answers null.
import { closeSync, openSync, readFileSync, readSync, readdirSync } from "node:fs";

const PAGE = 4096;
// Programs whose pages another copy of the app would share: its host, WebKit's helpers.
const COPIES = /^(mavo|WebKitWebProces|WebKitNetworkPr|WebKitWebDriver)$/;

function mappings(pid) {
  const out = [];
  let cur = null;
  for (const line of readFileSync(`/proc/${pid}/smaps`, "utf8").split("\n")) {
    const head = line.match(/^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ \S+\s*(.*)$/);
    if (head) {
      cur = { start: parseInt(head[1], 16), end: parseInt(head[2], 16), name: head[3], privateKiB: 0, rssKiB: 0 };
      out.push(cur);
      continue;
    }
    const field = line.match(/^(Private_Clean|Private_Dirty|Rss):\s+(\d+)/);
    if (field && cur) {
      if (field[1] === "Rss") cur.rssKiB = Number(field[2]);
      else cur.privateKiB += Number(field[2]);
    }
  }
  return out;
}

const fileBacked = (name) => name.startsWith("/") && !name.startsWith("/dev/") && !name.startsWith("/memfd:") && !name.endsWith("(deleted)");

/** The page frames of a process's resident file pages, by file (only the files in `only`, when given). */
function frames(pid, list, only) {
  const byFile = new Map();
  const fd = openSync(`/proc/${pid}/pagemap`, "r");
  try {
    for (const m of list) {
      if (!fileBacked(m.name) || m.rssKiB === 0 || (only && !only.has(m.name))) continue;
      const pages = (m.end - m.start) / PAGE;
      const buf = Buffer.alloc(pages * 8);
      readSync(fd, buf, 0, buf.length, (m.start / PAGE) * 8);
      let set = byFile.get(m.name);
      if (!set) byFile.set(m.name, (set = new Set()));
      for (let i = 0; i < pages; i++) {
        const entry = buf.readBigUInt64LE(i * 8);
        const frame = Number(entry & ((1n << 55n) - 1n));
        if (entry >> 63n && frame) set.add(frame);
      }
    }
  } finally {
    closeSync(fd);
  }
  return byFile;
}

/** What `read` gives, or null when the process it reads has ended meanwhile. */
function unlessEnded(read) {
  try {
    return read();
  } catch (error) {
    if (error.code === "ENOENT" || error.code === "ESRCH") return null;
    throw error;
  }
}

/**
 * MiB each process of `listed` would hold alone, by pid; null without access to
 * page frames. A process that ends before it is read (a child of the app that
 * was listed a moment ago) is left out of the answer.
 */
export function aloneUss(listed) {
  const lists = new Map();
  const mine = new Map();
  for (const pid of listed) {
    const list = unlessEnded(() => mappings(pid));
    const byFile = list && unlessEnded(() => frames(pid, list));
    if (!byFile) continue;
    lists.set(pid, list);
    mine.set(pid, byFile);
  }
  const pids = [...lists.keys()];
  const tree = new Set(listed);
  if (![...mine.values()].some((byFile) => [...byFile.values()].some((s) => s.size > 0))) return null;
  const files = new Set([...lists.values()].flatMap((list) => list.filter((m) => fileBacked(m.name)).map((m) => m.name)));
  // Frames of our files that processes other than copies of the app map.
  const elsewhere = new Set();
  for (const entry of readdirSync("/proc")) {
    const pid = Number(entry);
    if (!/^\d+$/.test(entry) || tree.has(pid)) continue;
    try {
      if (COPIES.test(readFileSync(`/proc/${pid}/comm`, "utf8").trim())) continue;
      const text = readFileSync(`/proc/${pid}/maps`, "utf8");
      const shared = new Set([...files].filter((f) => text.includes(f)));
      if (shared.size === 0) continue;
      for (const set of frames(pid, mappings(pid), shared).values()) for (const f of set) elsewhere.add(f);
    } catch {
      // Gone meanwhile.
    }
  }
  const inTree = new Map();
  for (const byFile of mine.values()) for (const set of byFile.values()) for (const f of set) inTree.set(f, (inTree.get(f) ?? 0) + 1);
  const out = new Map();
  for (const pid of pids) {
    let kib = lists.get(pid).filter((m) => !fileBacked(m.name)).reduce((sum, m) => sum + m.privateKiB, 0);
    for (const set of mine.get(pid).values()) for (const f of set) if (inTree.get(f) === 1 && !elsewhere.has(f)) kib += PAGE / 1024;
    out.set(pid, kib / 1024);
  }
  return out;
}
