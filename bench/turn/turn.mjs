// From send to the first visible reply text and to the stored reply, on the
// real app against the scripted Ollama peer; the peer's own time to first byte
// is printed beside them, and where the time between send and the model
// request goes (the engine's phase marks). Numbers are printed, never asserted.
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

/** A chat request sent straight to the peer: to its first body byte, its first whole line and its end. */
async function peerTimes(url) {
  const started = performance.now();
  const response = await fetch(`${url}/api/chat`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ model: "llama3.2:3b", stream: true, messages: [{ role: "user", content: "hi" }] }),
  });
  const reader = response.body.getReader();
  let first = null;
  let line = null;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    first ??= performance.now() - started;
    if (line === null && value.includes(10)) line = performance.now() - started;
  }
  return { first, line, whole: performance.now() - started };
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

const { root, env } = appFolders("mavo-bench-");
const peer = await startOllamaPeer({ reply: REPLY, delayMs: 10 });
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
      const chats = peer.requests.filter((q) => q.url === "/api/chat");
      const arrived = chats.at(-1)?.at ?? null;
      const peer0 = await peerTimes(peer.url);
      const m = turn.marks;
      const span = (a, b) => (a === null || b === null ? null : b - a);
      rows.push({
        firstText: turn.firstText - turn.sent,
        stored: storedAt - turn.sent,
        ...peer0,
        phases: {
          toEngine: span(turn.sentPerf, m.start),
          store: span(m.start, m.stored),
          route: span(m.stored, m.routed),
          notes: span(m.routed, m.noted),
          recall: span(m.noted, m.recalled),
          prompt: span(m.recalled, m.requested),
          toPeer: arrived === null || m.requested === null ? null : arrived - (turn.sent + (m.requested - turn.sentPerf)),
          afterLine: arrived === null ? null : turn.firstText - (arrived + peer0.line),
        },
      });
      await sleep(200);
    }
  });
} finally {
  await peer.close();
  rmSync(root, { recursive: true, force: true });
}

const cell = (value, width) => (typeof value === "number" ? value.toFixed(0) : value).padStart(width);
const line = (label, row) =>
  console.log(
    `${label.padStart(6)}  ${cell(row.firstText, 15)}  ${cell(row.stored, 17)}  ${cell(row.first, 20)}  ${cell(row.line, 20)}  ${cell(row.whole, 15)}`,
  );
console.log("  turn  first text (ms)  stored reply (ms)  peer first byte (ms)  peer first line (ms)  peer whole (ms)");
rows.forEach((row, i) => line(String(i + 1), row));
line("median", {
  firstText: median(rows.map((r) => r.firstText)),
  stored: median(rows.map((r) => r.stored)),
  first: median(rows.map((r) => r.first)),
  line: median(rows.map((r) => r.line)),
  whole: median(rows.map((r) => r.whole)),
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
console.log("memory recall, the prompt built, the request reaching the peer; then first text after the peer's first line");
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
