// The panel end to end: its chat mirrors a turn typed in the companion, a task
// added on its tasks page lands in mavo.db, an export goes through the real
// save dialog, and every page is kept as a screenshot in build/e2e-output.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { startOllamaPeer } from "../peers/model-peers.mjs";
import { openQuickInput, typeMessage } from "./companion.e2e.mjs";
import { callRaw, seedSettings, sleep, waitFor, withApp } from "./webdriver.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const frontend = resolve(here, "../../frontend");

const PAGES = [
  "chat",
  "history",
  "memory",
  "tasks",
  "ai",
  "voice",
  "search",
  "personality",
  "appearance",
  "awareness",
  "screen",
  "actions",
  "performance",
  "shortcuts",
  "about",
];

function readDb(env, sql) {
  const Database = createRequire(join(frontend, "package.json"))("better-sqlite3");
  const db = new Database(join(env.XDG_CONFIG_HOME, "app.mavo.companion", "mavo.db"), { readonly: true });
  try {
    return db.prepare(sql).all();
  } finally {
    db.close();
  }
}

export const visible = (d, label) => callRaw(d, "plugin:window|is_visible", { label }).then((r) => JSON.parse(r.text));

// The handle of each view by its page's label.
export async function views(d) {
  const byLabel = {};
  for (const handle of await d.handles()) {
    await d.switchTo(handle);
    const label = await waitFor(() => d.exec("return window.__MAVO__ && window.__MAVO__.label"), { what: "a page" });
    byLabel[label] = handle;
  }
  assert.ok(byLabel.panel && byLabel.companion, `views: ${JSON.stringify(byLabel)}`);
  return byLabel;
}

export async function element(d, css) {
  const found = await waitFor(() => d.cmd("POST", "/element", { using: "css selector", value: css }), { what: css });
  return Object.values(found)[0];
}

export async function buttonNamed(d, text) {
  const id = await waitFor(
    () =>
      d.exec(
        `const b = [...document.querySelectorAll("button")].find((x) => x.textContent.trim() === arguments[0]);
         if (!b) return null;
         b.dataset.e2e = arguments[0];
         return true;`,
        [text],
      ),
    { what: `the button ${text}` },
  );
  assert.ok(id);
  return element(d, `button[data-e2e="${text}"]`);
}

export const click = (d, id) => d.cmd("POST", `/element/${id}/click`, {});
const typeInto = (d, id, text) => d.cmd("POST", `/element/${id}/value`, { text });

/**
 * Finds the field and types into it; a page that has just been routed to may
 * still replace its first render, and the driver then refuses the keys, so
 * the field is looked up again.
 */
async function typeIntoField(d, css, text) {
  await waitFor(
    async () => {
      try {
        await typeInto(d, await element(d, css), text);
        return true;
      } catch {
        return false;
      }
    },
    { what: `typing into ${css}` },
  );
}
const pageText = (d) => d.exec("return document.querySelector('.content')?.innerText ?? document.body.innerText");

export function outputFolder(ctx) {
  const out = join(dirname(ctx.binary), "e2e-output");
  mkdirSync(out, { recursive: true });
  return out;
}

export async function screenshot(d, ctx, name) {
  // Let fonts, lazy pages and transitions settle before the picture.
  await sleep(250);
  const shot = await d.cmd("GET", "/screenshot");
  writeFileSync(join(outputFolder(ctx), `panel-${name}.png`), Buffer.from(shot, "base64"));
}

async function openPanelAt(d, route) {
  await callRaw(d, "open_panel", { route });
  await waitFor(() => visible(d, "panel"), { what: "the panel to show" });
}

export const tests = {
  async "the panel mirrors a companion turn, adds a task to mavo.db and shows every page"(ctx) {
    const peer = await startOllamaPeer({ reply: "Hello from Ollama — ok ✓", delayMs: 5 });
    try {
      seedSettings(ctx.env, {
        onboardingComplete: true,
        ai: { provider: "ollama", providers: { ollama: { model: "llama3.2:3b", baseUrl: peer.url } } },
        voice: { ttsEnabled: false },
        screen: { enabled: true },
      });
      await withApp(ctx, async (d) => {
        await waitFor(() => visible(d, "companion"), { what: "the companion to show", timeout: 15000 });
        await openPanelAt(d, "chat");
        const input = await openQuickInput(d);
        await typeMessage(d, input, "Hi Mavo, what can you do?");

        const view = await views(d);
        await d.switchTo(view.panel);
        await waitFor(
          () => d.exec("return [...document.querySelectorAll('.chat-list .msg p')].map((p) => p.textContent)"),
          { what: "the panel's chat" },
        );
        await waitFor(
          async () => {
            const texts = await d.exec("return [...document.querySelectorAll('.chat-list .msg')].map((m) => m.className + ': ' + m.querySelector('p').textContent)");
            return (
              texts.includes("msg user: Hi Mavo, what can you do?") &&
              texts.includes("msg assistant: Hello from Ollama — ok ✓")
            );
          },
          { what: "the companion's turn in the panel", timeout: 20000 },
        );
        await screenshot(d, ctx, "chat");

        // A task typed on the tasks page is stored in the shared database.
        await d.exec("location.hash = 'tasks'; return null");
        const task = await element(d, "input[aria-label='New task']");
        await typeInto(d, task, "  Water the basil  \uE007");
        await waitFor(() => readDb(ctx.env, "SELECT title FROM tasks").some((t) => t.title === "Water the basil"), {
          what: "the task in mavo.db",
        });
        await waitFor(async () => (await pageText(d)).includes("Water the basil"), { what: "the task in the list" });

        // A memory and a project make the memory page show its rows.
        await d.exec("location.hash = 'memory'; return null");
        await typeIntoField(d, "input[aria-label='New memory']", "I prefer short answers in the morning\uE007");
        await waitFor(async () => (await pageText(d)).includes("I prefer short answers in the morning"), {
          what: "the memory in the list",
        });
        await typeIntoField(d, "input[aria-label='New project name']", "Balcony garden\uE007");
        await waitFor(async () => (await pageText(d)).includes("No details yet."), { what: "the project" });

        for (const page of PAGES) {
          await d.exec("location.hash = arguments[0]; return null", [page]);
          await waitFor(() => d.exec("return !document.querySelector('.page-loading') && !!document.querySelector('.content > *')"), {
            what: `the ${page} page`,
          });
          const current = await d.exec("return document.querySelector('.nav-item[aria-current=page]')?.getAttribute('href')");
          assert.equal(current, `#${page}`);
          if (page === "chat") continue;
          await screenshot(d, ctx, page);
          // Long pages get a second picture of their end.
          const long = await d.exec(
            "const c = document.querySelector('.content'); if (c.scrollHeight <= c.clientHeight + 40) return false; c.scrollTop = c.scrollHeight; return true;",
          );
          if (long) await screenshot(d, ctx, `${page}-end`);
        }
        assert.ok((await pageText(d)).includes("About & diagnostics"));

        // The history page lists the companion's conversation.
        await d.exec("location.hash = 'history'; return null");
        await waitFor(async () => (await pageText(d)).includes("2 messages"), { what: "the stored conversation" });

        // A capture request reaches the host; its answer is shown as the host wrote it.
        const hostAnswer = await callRaw(d, "capture_screen", { maxWidth: 1280 });
        await d.switchTo(view.companion);
        await callRaw(d, "open_panel", { route: "chat?capture=1" });
        await d.switchTo(view.panel);
        await waitFor(() => d.exec("return location.hash === '#chat?capture=1'"), { what: "the capture route" });
        const captureText = await waitFor(
          () =>
            d.exec(
              "return document.querySelector('.capture-error')?.textContent ?? (document.querySelector('.shot-review img') ? 'a screenshot to review' : null)",
            ),
          { what: "the capture's answer" },
        );
        assert.equal(captureText, hostAnswer.status === 200 ? "a screenshot to review" : hostAnswer.text);
        await screenshot(d, ctx, "chat-capture");
      });
    } finally {
      await peer.close();
    }
  },

  async "export writes a mavo-export version 2 file through the save dialog"(ctx) {
    try {
      execFileSync("xdotool", ["version"], { stdio: "ignore" });
    } catch {
      console.log("     xdotool is missing: the save dialog check is skipped");
      return;
    }
    seedSettings(ctx.env, { onboardingComplete: true, ai: { providers: { ollama: { model: "llama3.2:3b" } } } });
    const target = join(ctx.root, "exports", "my-mavo.json");
    mkdirSync(dirname(target), { recursive: true });
    await withApp(ctx, async (d) => {
      await openPanelAt(d, "memory");
      await d.switchTo((await views(d)).panel);
      // Opened this early, the panel may not have been listening for the route yet.
      await d.exec("if (location.hash !== '#memory') location.hash = 'memory'; return null");
      const memory = await element(d, "input[aria-label='New memory']");
      await typeInto(d, memory, "My sister's birthday is on 12 May");
      // The panel's page loads behind the companion's, so its database may still be opening.
      await waitFor(() => d.exec("return !document.querySelector('form.add-form button[type=submit]').disabled"), {
        what: "the Add button to be usable",
        timeout: 20000,
      });
      await typeInto(d, memory, "\uE007");
      await waitFor(async () => (await pageText(d)).includes("My sister's birthday is on 12 May"), {
        what: "the memory",
        timeout: 20000,
      });
      await click(d, await buttonNamed(d, "Export data"));
      // The GTK file chooser: its name field has the focus and takes a whole path.
      const dialog = execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--name", "^Save$"], {
        env: ctx.env,
        timeout: 10000,
      })
        .toString()
        .trim()
        .split("\n")[0];
      execFileSync("xdotool", ["windowactivate", "--sync", dialog], { env: ctx.env });
      await sleep(300);
      execFileSync("xdotool", ["key", "ctrl+a"], { env: ctx.env });
      execFileSync("xdotool", ["type", "--delay", "5", target], { env: ctx.env });
      execFileSync("xdotool", ["key", "Return"], { env: ctx.env });
      await waitFor(() => existsSync(target), { what: "the exported file", timeout: 10000 });
      const text = readFileSync(target, "utf8");
      const file = JSON.parse(text);
      assert.equal(file.format, "mavo-export");
      assert.equal(file.version, 2);
      assert.deepEqual(file.memories.map((m) => m.content), ["My sister's birthday is on 12 May"]);
      assert.equal(text, JSON.stringify(file, null, 2));
    });
  },
};
