// Checks the preview build in a real Chromium: the browser host's settings,
// page events and in-memory database, across two tabs of one profile.
import { existsSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { CHROMIUM, launchChromium, WAIT_MS } from "./chromium.mjs";
import { preview } from "vite";

const root = new URL("..", import.meta.url).pathname;
const dist = join(root, "dist");

function fail(message) {
  console.error(`browser check: ${message}`);
  process.exitCode = 1;
}

if (!existsSync(join(dist, "panel.html"))) {
  fail("dist/panel.html is missing; run npm run build first");
  process.exit(1);
}
if (!existsSync(CHROMIUM)) {
  fail(`${CHROMIUM} is not installed`);
  process.exit(1);
}
const hostChunk = readdirSync(join(dist, "assets")).find((f) => /^browser-host-.*\.js$/.test(f));
if (!hostChunk) {
  fail("the browser host chunk is missing from dist/assets");
  process.exit(1);
}

const server = await preview({
  root,
  logLevel: "warn",
  preview: { host: "127.0.0.1", port: 0, strictPort: false, open: false },
});
const address = server.httpServer.address();
const origin = `http://127.0.0.1:${address.port}`;
const profile = mkdtempSync(join(tmpdir(), "mavo-chromium-"));
// Screenshots of the layout checks, kept for a look after the run.
const shots = mkdtempSync(join(tmpdir(), "mavo-browser-shots-"));

const context = await launchChromium(profile);

const checks = [];
async function check(name, run) {
  try {
    await run();
    checks.push(`ok   ${name}`);
  } catch (error) {
    checks.push(`FAIL ${name}: ${error instanceof Error ? error.message : error}`);
    process.exitCode = 1;
  }
}

function expectEqual(actual, expected, what) {
  if (JSON.stringify(actual) !== JSON.stringify(expected)) {
    throw new Error(`${what}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`);
  }
}

const pageErrors = [];
// Opens a page and waits until its program has rendered (`ready` names the element).
async function open(path, ready) {
  const page = await context.newPage();
  page.on("pageerror", (error) => pageErrors.push(`${path}: ${error.message}`));
  await page.goto(origin + path);
  await page.locator(ready).first().waitFor();
  return page;
}

/** Runs `body(host)` in the page with a fresh browser host from the built chunk. */
function withHost(page, body, arg) {
  return page.evaluate(
    async ({ chunk, source, arg }) => {
      const { createBrowserHost } = await import(chunk);
      const host = await createBrowserHost();
      return new Function("host", "arg", `return (${source})(host, arg);`)(host, arg);
    },
    { chunk: `/assets/${hostChunk}`, source: body.toString(), arg },
  );
}

try {
  const panel = await open("/panel.html", '[data-testid="ready"]');
  const companion = await open("/companion.html", ".companion-root");

  await check("the panel renders once its host is ready", async () => {
    // Its page shows "Loading…" until the view's module has arrived, which on a busy machine takes a while.
    const ready = panel.locator('[data-testid="ready"]').first();
    await ready.filter({ hasText: "Mavo" }).waitFor({ timeout: 120_000 }).catch(async () => {
      throw new Error(`unexpected panel text ${JSON.stringify(await ready.innerText())}`);
    });
    expectEqual(await panel.evaluate(() => document.body.className), "panel", "body class");
  });

  await check("a settings change in one tab reaches the other, normalized", async () => {
    await withHost(companion, async (host) => {
      await host.settings.update((s) => {
        s.onboardingComplete = true;
        s.ai.contextSize = 10;
      });
    });
    // Onboarding done: the panel leaves its setup guide for the sidebar layout.
    await panel.locator("nav.sidebar").waitFor();
    const stored = await panel.evaluate(() => JSON.parse(localStorage.getItem("mavo.settings")));
    expectEqual(stored.ai.contextSize, 512, "stored context size");
  });

  await check("settings survive a reload", async () => {
    await panel.reload();
    await panel.locator("nav.sidebar").waitFor();
  });

  // Wheels over `selector` until that pane is scrolled to its end. Wheel scrolling lands a frame
  // or more later, however long that takes: each turn waits for something to have scrolled.
  async function wheelToEnd(page, selector) {
    const box = await page.locator(selector).first().boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    // Every scroll offset on the page, and whether the pane is at its end.
    const state = (s) => {
      const pane = document.querySelector(s);
      return {
        offsets: [...document.querySelectorAll("*")].map((e) => e.scrollTop).join(","),
        atEnd: pane.scrollTop + pane.clientHeight >= pane.scrollHeight - 1,
      };
    };
    for (let i = 0; i < 40; i++) {
      const before = await page.evaluate(state, selector);
      if (before.atEnd) break;
      await page.mouse.wheel(0, 900);
      // Nothing scrolling at all is for the caller's check to report.
      const moved = await page
        .waitForFunction(
          ([s, was]) => {
            const pane = document.querySelector(s);
            const offsets = [...document.querySelectorAll("*")].map((e) => e.scrollTop).join(",");
            return offsets !== was || pane.scrollTop + pane.clientHeight >= pane.scrollHeight - 1;
          },
          [selector, before.offsets],
          { timeout: WAIT_MS / 4 },
        )
        .then(
          () => true,
          () => false,
        );
      if (!moved) break;
    }
  }

  await check("a long settings page scrolls in its own pane; the sidebar stays in view and takes clicks", async () => {
    await panel.setViewportSize({ width: 1000, height: 560 });
    await panel.evaluate(() => (window.location.hash = "voice"));
    await panel.getByRole("heading", { name: "Speech input" }).waitFor();
    await wheelToEnd(panel, "main.content");
    await panel.screenshot({ path: join(shots, "settings-scrolled.png") });
    const seen = await panel.evaluate(() => {
      const nav = document.querySelector("nav.sidebar").getBoundingClientRect();
      const main = document.querySelector("main.content");
      const cards = main.querySelectorAll(".card");
      const last = cards[cards.length - 1].getBoundingClientRect();
      const hit = document.elementFromPoint(nav.left + 60, nav.top + 120);
      return {
        documentScrolled: document.scrollingElement.scrollTop,
        sidebar: [Math.round(nav.top), Math.round(nav.bottom) === innerHeight],
        contentScrolled: main.scrollTop > 0,
        lastCardInView: last.bottom <= innerHeight + 1 && last.bottom > 0,
        sidebarTakesClicks: hit !== null && hit.closest("nav.sidebar") !== null,
      };
    });
    expectEqual(
      seen,
      { documentScrolled: 0, sidebar: [0, true], contentScrolled: true, lastCardInView: true, sidebarTakesClicks: true },
      "after scrolling to the end",
    );
  });

  await check("the setup guide opened again keeps its steps and footer in view, opens each step at its top and closes back", async () => {
    await panel.getByRole("button", { name: "Setup guide" }).click();
    await panel.getByRole("heading", { name: "Hi, I'm Mavo." }).waitFor();
    await panel.locator("ol.steps").getByRole("button", { name: "Behaviour" }).click();
    await panel.getByRole("heading", { name: "How should I behave on your desktop?" }).waitFor();
    await wheelToEnd(panel, ".onboarding-body");
    await panel.screenshot({ path: join(shots, "guide-behaviour-scrolled.png") });
    const inView = (selector) =>
      panel.evaluate((s) => {
        const r = document.querySelector(s).getBoundingClientRect();
        return r.top >= 0 && r.bottom <= innerHeight + 1;
      }, selector);
    expectEqual([await inView("ol.steps"), await inView(".onboarding-footer")], [true, true], "steps and footer in view");
    await panel.locator(".onboarding-footer").getByRole("button", { name: "Continue" }).click();
    const heading = panel.getByRole("heading", { name: "Privacy & permissions" });
    await heading.waitFor();
    await panel.screenshot({ path: join(shots, "guide-privacy.png") });
    const top = await heading.evaluate((h) => {
      const body = document.querySelector(".onboarding-body").getBoundingClientRect();
      const r = h.getBoundingClientRect();
      return r.top >= body.top && r.bottom <= body.bottom;
    });
    expectEqual(top, true, "the privacy heading in view");
    await panel.keyboard.press("Escape");
    await panel.locator("nav.sidebar").waitFor();
    expectEqual(await panel.evaluate(() => window.location.hash), "#voice", "back where the guide was opened");
  });

  await check("an event emitted in one tab reaches the other tab's handlers", async () => {
    await withHost(panel, (host) => {
      // Kept on the window so the next step can wait for it.
      window.__received = new Promise((resolve) => {
        void host.events.listen("mavo://data-changed", resolve);
      });
    });
    await withHost(companion, (host) => host.events.emit("mavo://data-changed", "tasks"));
    const payload = await panel.evaluate(
      (ms) => Promise.race([window.__received, new Promise((r) => setTimeout(() => r("timed out"), ms))]),
      WAIT_MS,
    );
    expectEqual(payload, "tasks", "payload");
  });

  await check("the in-memory database runs SQL with its served WebAssembly file", async () => {
    const result = await withHost(companion, async (host) => {
      const db = await host.openDb();
      await db.execute("CREATE TABLE tasks (id INTEGER PRIMARY KEY, title TEXT)");
      const insert = await db.execute("INSERT INTO tasks (title) VALUES (?)", ["Stretch"]);
      const rows = await db.select("SELECT id, title FROM tasks WHERE title = ?", ["Stretch"]);
      const none = await db.select("SELECT id FROM tasks WHERE id > 5");
      return { insert, rows, none };
    });
    expectEqual(result, { insert: { rowsAffected: 1, lastInsertId: 1 }, rows: [{ id: 1, title: "Stretch" }], none: [] }, "SQL");
  });

  await check("no script errors on the pages", async () => {
    expectEqual(pageErrors, [], "page errors");
  });
} finally {
  await context.close();
  await new Promise((resolve) => server.httpServer.close(resolve));
  rmSync(profile, { recursive: true, force: true });
}

console.log(checks.join("\n"));
console.log(`screenshots: ${shots}`);
