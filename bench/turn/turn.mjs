// From send to the first visible reply text and to the stored reply, on the
// real app against the scripted Ollama peer; the peer's own times for the
// turn's request (stamped by the peer as it writes) are printed beside them,
// and where the time between send and the model request goes (the engine's
// phase marks). Numbers are printed, never asserted.
// Usage (from the repository root, on a desktop session):
//   node bench/turn/turn.mjs build/mavo [turns]
import { rmSync } from "node:fs";
import { resolve } from "node:path";
import { startOllamaPeer } from "../../tests/peers/model-peers.mjs";
import { openQuickInput, seedCompanionSettings, storedMessages, typeMessage } from "../../tests/e2e/companion.e2e.mjs";
import { appFolders, sleep, waitFor, withApp } from "../../tests/e2e/webdriver.mjs";

const binary = resolve(process.argv[2] ?? "build/mavo");
const turns = Number(process.argv[3] ?? 5);
const REPLY = "Hello from Ollama — ok ✓";

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

const { root, env } = appFolders("mavo-bench-");
// A port of its own: nothing else on the machine need leave 11434 free.
const peer = await startOllamaPeer({ port: 0, reply: REPLY, delayMs: 10 });
const rows = [];
try {
  seedCompanionSettings(env, peer.url);
  await withApp({ binary, env }, async (d) => {
    await waitFor(() => d.exec("return !!document.querySelector('.avatar-area')"), { what: "the view", timeout: 15000 });
    const input = await openQuickInput(d);
    // The page notes when the form is submitted and when reply text first shows.
    await d.exec(`window.__turn = null;
      document.addEventListener('submit', () => { window.__turn = { sent: Date.now(), sentPerf: performance.now(), firstText: null }; }, true);
      new MutationObserver(() => {
        const t = window.__turn;
        const text = document.querySelector('[data-testid=bubble-text] .bubble-text')?.textContent ?? '';
        if (t && t.firstText === null && text.trim() !== '') t.firstText = Date.now();
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
      return null;`);
    for (let i = 0; i < turns; i++) {
      const storedBefore = storedMessages(env).filter((m) => m.role === "assistant").length;
      await typeMessage(d, input, `Bench message ${i + 1}, how are you`);
      let storedAt = 0;
      await waitFor(
        () => {
          if (storedMessages(env).filter((m) => m.role === "assistant").length > storedBefore) storedAt = Date.now();
          return storedAt > 0;
        },
        { what: "the stored reply", timeout: 20000, interval: 5 },
      );
      const turn = await d.exec(`const t = window.__turn;
        const at = (name) => performance.getEntriesByName('mavo:turn:' + name).at(-1)?.startTime ?? null;
        t.marks = Object.fromEntries(['start', 'stored', 'routed', 'noted', 'recalled', 'requested', 'first-delta'].map((n) => [n, at(n)]));
        return t;`);
      await waitFor(() => d.exec("return !document.querySelector('input[aria-label=\"Message Mavo\"]').placeholder.includes('replying')"), {
        what: "the turn to end",
      });
      // The turn's own chat request, with the peer's stamps of when it wrote.
      const chat = peer.requests.find((q) => q.url === "/api/chat" && q.at >= turn.sent) ?? null;
      const arrived = chat?.at ?? null;
      const m = turn.marks;
      const span = (a, b) => (a === null || b === null || a === undefined || b === undefined ? null : b - a);
      rows.push({
        firstText: turn.firstText - turn.sent,
        stored: storedAt - turn.sent,
        first: span(arrived, chat?.firstByteAt),
        line: span(arrived, chat?.firstLineAt),
        whole: span(arrived, chat?.endAt),
        phases: {
          toEngine: span(turn.sentPerf, m.start),
          store: span(m.start, m.stored),
          route: span(m.stored, m.routed),
          notes: span(m.routed, m.noted),
          recall: span(m.noted, m.recalled),
          prompt: span(m.recalled, m.requested),
          toPeer: arrived === null || m.requested === null ? null : arrived - (turn.sent + (m.requested - turn.sentPerf)),
          afterLine: span(chat?.firstLineAt, turn.firstText),
        },
      });
      await sleep(200);
    }
  });
} finally {
  await peer.close();
  rmSync(root, { recursive: true, force: true });
}

const cell = (value, width) => (typeof value === "number" ? value.toFixed(0) : "–").padStart(width);
const line = (label, row) =>
  console.log(
    `${label.padStart(6)}  ${cell(row.firstText, 15)}  ${cell(row.stored, 17)}  ${cell(row.first, 20)}  ${cell(row.line, 20)}  ${cell(row.whole, 15)}`,
  );
console.log("  turn  first text (ms)  stored reply (ms)  peer first byte (ms)  peer first line (ms)  peer whole (ms)");
rows.forEach((row, i) => line(String(i + 1), row));
const known = (key) => rows.map((r) => r[key]).filter((v) => v !== null);
line("median", {
  firstText: median(known("firstText")),
  stored: median(known("stored")),
  first: median(known("first")),
  line: median(known("line")),
  whole: median(known("whole")),
});

const PHASES = [
  ["toEngine", "to engine"],
  ["store", "store"],
  ["route", "route"],
  ["notes", "notes"],
  ["recall", "recall"],
  ["prompt", "prompt"],
  ["toPeer", "to peer"],
  ["afterLine", "text after line"],
];
console.log("");
console.log("where the time goes (ms): send to the engine, the user message stored, routing, context notes,");
console.log("memory recall, the prompt built, the request reaching the peer; then first text after the peer wrote its first line");
console.log(`  turn  ${PHASES.map(([, label]) => label.padStart(9)).join("  ")}`);
const phaseLine = (label, phases) =>
  console.log(
    `${label.padStart(6)}  ${PHASES.map(([key, name]) => {
      const v = phases[key];
      return (v === null || v === undefined ? "–" : v.toFixed(1)).padStart(Math.max(9, name.length));
    }).join("  ")}`,
  );
rows.forEach((row, i) => phaseLine(String(i + 1), row.phases));
phaseLine(
  "median",
  Object.fromEntries(PHASES.map(([key]) => [key, median(rows.map((r) => r.phases[key]).filter((v) => v !== null))])),
);
