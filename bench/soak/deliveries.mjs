// Host-to-page deliveries alone: a local peer streams lines through the
// gateway into a channel of the companion page, and the web process's
// anonymous memory is printed after each round. Growth here is memory kept
// per delivered message. Printed, never asserted.
// Usage: node bench/soak/deliveries.mjs build/mavo [lines a round] [rounds]
import { createServer } from "node:http";
import { rmSync } from "node:fs";
import { resolve } from "node:path";
import { children, comm, rollupKiB } from "../support/proc.mjs";
import { appFolders, sleep, withApp } from "../../tests/e2e/webdriver.mjs";

const binary = resolve(process.argv[2] ?? "build/mavo");
const per = Number(process.argv[3] ?? 2000);
const mem = (pid) => rollupKiB(pid, "Anonymous");
const server = createServer((req, res) => {
  res.writeHead(200, { "Content-Type": "text/plain" });
  let n = 0;
  const tick = () => {
    for (let i = 0; i < 50 && n < per; i++) res.write(`line ${n++} ${Math.random().toString(36)}\n`);
    if (n >= per) res.end();
    else setTimeout(tick, 1);
  };
  tick();
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const url = `http://127.0.0.1:${server.address().port}/x`;
const { root, env } = appFolders("mavo-exp-");
try {
  await withApp({ binary, env }, async (d) => {
    await sleep(3000);
    const mavo = children(d.proc.pid).find((p) => comm(p).startsWith("mavo"));
    const webs = children(mavo).filter((p) => comm(p).startsWith("WebKitWebProces"));
    const show = (label) => console.log(label, webs.map((p) => `${p}:${mem(p)}kB`).join(" "));
    show("start");
    for (let round = 0; round < Number(process.argv[4] ?? 5); round++) {
      const got = await d.execAsync(
        `const [url, done] = arguments;
         let got = 0;
         const ch = window.__MAVO__.channel((m) => { if (m.type === "end" || m.type === "error") { window.__MAVO__.closeChannel(ch); done(got); } else got++; });
         fetch("ipc://localhost/http_stream", { method: "POST", headers: { "Content-Type": "application/json" },
           body: JSON.stringify({ req: { id: "r" + Math.random(), provider: "ollama", url, method: "GET" }, onEvent: ch }) });`,
        [url],
      );
      await sleep(2000);
      show(`after ${(round + 1) * per} lines (${got} delivered)`);
    }
  });
} finally {
  server.close();
  rmSync(root, { recursive: true, force: true });
}
