// The companion's life on the real app: a reminder fires a desktop
// notification and is stored as fired; a reminder typed into the quick input
// is stored and fires, even one that names a move; the companion wanders when left alone;
// "sleep" typed into the quick input puts it to sleep at a screen edge, on the
// work area's bottom, and a click on her wakes it while that input is still open;
// with the panel open her walks never cross it, and beside it her bubble and a
// reminder's card lie off it.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { startOllamaPeer } from "../peers/model-peers.mjs";
import { openQuickInput, storedMessages as storedMessagesOf, typeMessage } from "./companion.e2e.mjs";
import { GRIP, hasXdotool, settledAt } from "./support/pointer.mjs";
import { callRaw, seedSettings, sleep, waitFor, withApp } from "./webdriver.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const Database = createRequire(join(resolve(here, "../../frontend"), "package.json"))("better-sqlite3");
const DAEMON = "/usr/lib/notification-daemon/notification-daemon";

function seed(env, ollamaUrl, companion = {}) {
  seedSettings(env, {
    onboardingComplete: true,
    ai: { provider: "ollama", providers: { ollama: { model: "llama3.2:3b", baseUrl: ollamaUrl } } },
    voice: { ttsEnabled: false },
    companion,
  });
}

const dbFile = (env) => join(env.XDG_CONFIG_HOME, "app.mavo.companion", "mavo.db");
const storedSettings = (env) =>
  JSON.parse(readFileSync(join(env.XDG_DATA_HOME, "app.mavo.companion", "settings.json"), "utf8")).settings;

async function position(d) {
  const r = await callRaw(d, "plugin:window|outer_position", { label: "companion" });
  return JSON.parse(r.text);
}

/** The window's positions, sampled every 50 ms for `ms`. */
async function track(d, ms) {
  const seen = [];
  const end = Date.now() + ms;
  while (Date.now() < end) {
    seen.push(await position(d));
    await sleep(50);
  }
  return seen;
}

const distinct = (points) => new Set(points.map((p) => `${p.x},${p.y}`)).size;

/** A window's outer rectangle on the screen. */
async function windowRect(d, label) {
  const at = JSON.parse((await callRaw(d, "plugin:window|outer_position", { label })).text);
  const size = JSON.parse((await callRaw(d, "plugin:window|outer_size", { label })).text);
  return { x: at.x, y: at.y, width: size.width, height: size.height };
}

const overlap = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

// Her body: the middle 120 of her window's 300 px, all of its height.
const bodyAt = (p) => ({ x: p.x + 90, y: p.y, width: 120, height: 470 });

/** Where the element `css` of her view lies on the screen, or null while there is none. */
async function onScreen(d, css) {
  const at = await position(d);
  const box = JSON.parse(
    await d.exec(
      "const e = document.querySelector(arguments[0]); if (!e) return 'null'; const b = e.getBoundingClientRect(); return JSON.stringify({ x: b.left, y: b.top, width: b.width, height: b.height, scale: devicePixelRatio });",
      [css],
    ),
  );
  if (!box) return null;
  return { x: at.x + box.x * box.scale, y: at.y + box.y * box.scale, width: box.width * box.scale, height: box.height * box.scale };
}

/** The panel open at its chat, where and as large as asked (its frame comes on top), or as it opens. */
async function openPanel(d, place) {
  if (place) {
    await callRaw(d, "plugin:window|set_size", { label: "panel", width: place.width, height: place.height });
    await callRaw(d, "plugin:window|set_position", { label: "panel", x: place.x, y: place.y });
  }
  await callRaw(d, "open_panel", { route: "chat" });
  await waitFor(async () => JSON.parse((await callRaw(d, "plugin:window|is_visible", { label: "panel" })).text), { what: "the panel to show" });
  return windowRect(d, "panel");
}

/** The session bus's Notify calls, as dbus-monitor prints them. */
function watchNotifications(env) {
  const monitor = spawn("dbus-monitor", ["--session", "interface='org.freedesktop.Notifications',member='Notify'"], {
    env,
    stdio: ["ignore", "pipe", "ignore"],
  });
  let out = "";
  monitor.stdout.on("data", (chunk) => (out += chunk));
  return { text: () => out, stop: () => monitor.kill() };
}

const clickAvatar = (d) =>
  d.exec(`const area = document.querySelector('.avatar-area');
    const box = area.getBoundingClientRect();
    const at = { bubbles: true, button: 0, clientX: box.left + box.width / 2, clientY: box.top + box.height / 2, pointerId: 1 };
    area.dispatchEvent(new PointerEvent('pointerdown', at));
    area.dispatchEvent(new PointerEvent('pointerup', at));
    return null;`);

/** The reminders table, read the way any SQLite client would. */
function readReminders(env) {
  const db = new Database(dbFile(env), { readonly: true });
  try {
    return db.prepare("SELECT id, text, due_at AS dueAt, status FROM reminders ORDER BY id").all();
  } finally {
    db.close();
  }
}

const sleepButtonTitle = (d) =>
  d.exec("return [...document.querySelectorAll('button')].map((b) => b.title).find((t) => /Mavo to sleep|Wake Mavo/.test(t)) ?? ''");

/**
 * A reminder check's desktop: a notification service and a watch on what it
 * shows, a scripted Ollama, and Mavo seeded to use it. Skipped without the daemon.
 */
async function withReminderDesktop(ctx, what, fn) {
  if (!existsSync(DAEMON)) {
    console.log(`     notification-daemon is missing: ${what} is skipped`);
    return;
  }
  const peer = await startOllamaPeer();
  const daemon = spawn(DAEMON, ["--replace"], { env: ctx.env, stdio: "ignore" });
  const notifications = watchNotifications(ctx.env);
  try {
    seed(ctx.env, peer.url);
    await withApp(ctx, (d) => fn(d, { peer, notifications }));
  } finally {
    notifications.stop();
    daemon.kill();
    await peer.close();
  }
}

export const tests = {
  async "a reminder due in a few seconds fires a notification and is stored as fired"(ctx) {
    await withReminderDesktop(ctx, "the reminder check", async (d, { notifications }) => {
      await waitFor(() => d.exec("return !!document.querySelector('.toolbar')"), { what: "the view with its services", timeout: 20000 });
      await waitFor(() => existsSync(dbFile(ctx.env)), { what: "mavo.db" });
      // Written the way another window would, then announced as such.
      const db = new Database(dbFile(ctx.env));
      let id;
      try {
        id = db
          .prepare(
            "INSERT INTO reminders (text, due_at, fired, created_at, status) VALUES (?, ?, 0, ?, 'pending')",
          )
          .run("Stretch your legs", Date.now() + 3000, Date.now()).lastInsertRowid;
      } finally {
        db.close();
      }
      await callRaw(d, "plugin:event|emit", { event: "mavo://data-changed", payload: "reminders" });
      await waitFor(() => notifications.text().includes("Stretch your legs"), {
        what: "the reminder's notification",
        timeout: 15000,
      });
      assert.ok(notifications.text().includes("Mavo · Reminder"), notifications.text());
      await waitFor(
        () => {
          const check = new Database(dbFile(ctx.env), { readonly: true });
          try {
            return check.prepare("SELECT status FROM reminders WHERE id = ?").get(id)?.status === "fired";
          } finally {
            check.close();
          }
        },
        { what: "the reminder stored as fired" },
      );
      const bubble = await d.exec("return document.querySelector('[aria-label=Reminder]')?.textContent ?? ''");
      assert.ok(bubble.includes("Stretch your legs"), bubble);
    });
  },

  async "“remind me in 1 minute to stretch” typed into the companion is stored and fires"(ctx) {
    await withReminderDesktop(ctx, "the typed reminder check", async (d, { peer, notifications }) => {
      const input = await openQuickInput(d);
      const typedAt = Date.now();
      await typeMessage(d, input, "remind me in 1 minute to stretch");
      const [stored] = await waitFor(
        () => {
          const rows = existsSync(dbFile(ctx.env)) ? readReminders(ctx.env) : [];
          return rows.length > 0 ? rows : null;
        },
        { what: "the stored reminder", timeout: 15000 },
      );
      const seenAt = Date.now();
      assert.equal(stored.text, "stretch");
      assert.equal(stored.status, "pending");
      // A minute from when the message was read: after it was typed, before it was seen stored.
      assert.ok(
        stored.dueAt >= typedAt + 60_000 && stored.dueAt <= seenAt + 60_000,
        `due ${stored.dueAt - typedAt} ms after the message was typed, ${stored.dueAt - seenAt} ms after it was seen stored`,
      );
      // Not the body command's line, and the message is in the conversation.
      const line = await d.exec("return document.querySelector('.bubble')?.textContent ?? ''");
      assert.doesNotMatch(line, /stretching with you|feels good/, line);
      const messages = storedMessagesOf(ctx.env);
      assert.ok(messages.some((m) => m.role === "user" && m.content === "remind me in 1 minute to stretch"), JSON.stringify(messages));
      assert.equal(peer.requests.filter((r) => r.url === "/api/chat").length, 0, "answered without the model");
      // The minute is not waited out: the stored due time is brought near, as
      // an edit in another window would, and announced as such.
      const db = new Database(dbFile(ctx.env));
      try {
        db.prepare("UPDATE reminders SET due_at = ? WHERE id = ?").run(Date.now() + 1500, stored.id);
      } finally {
        db.close();
      }
      await callRaw(d, "plugin:event|emit", { event: "mavo://data-changed", payload: "reminders" });
      await waitFor(() => notifications.text().includes("stretch"), { what: "the reminder's notification", timeout: 15000 });
      await waitFor(() => readReminders(ctx.env)[0]?.status === "fired", { what: "the reminder stored as fired" });
    });
  },

  async "left alone, the companion wanders along the bottom of the screen"(ctx) {
    const peer = await startOllamaPeer();
    try {
      // The shortest wander time the settings allow: half a minute.
      seed(ctx.env, peer.url, { idle: { mode: "roam", wanderAfterMin: 0.5, sleepAfterMin: 30 } });
      await withApp(ctx, async (d) => {
        await waitFor(() => d.exec("return !!document.querySelector('.toolbar')"), { what: "the view with its services", timeout: 20000 });
        const start = await position(d);
        const moving = await waitFor(
          async () => {
            const now = await position(d);
            return now.x !== start.x || now.y !== start.y;
          },
          { what: "the companion to start walking", timeout: 45000, interval: 200 },
        );
        assert.ok(moving);
        const walk = await track(d, 1500);
        assert.ok(distinct(walk) > 5, `it walks in steps (${distinct(walk)} positions)`);
        // Never a jump: each sampled move is a few steps of 3.63 px.
        for (let i = 1; i < walk.length; i++) {
          assert.ok(Math.abs(walk[i].x - walk[i - 1].x) < 60, JSON.stringify([walk[i - 1], walk[i]]));
        }
        // Walks of the roamer are not stored as the user's place (where it was placed at start may
        // be; a file the app has not written since the seed has no place at all).
        await sleep(600);
        const stored = storedSettings(ctx.env).companion.position;
        assert.ok(stored == null || (stored.x === start.x && stored.y === start.y), JSON.stringify({ stored, start }));
      });
    } finally {
      await peer.close();
    }
  },

  async "“sleep” typed into the quick input puts it to sleep at an edge and one click on her wakes it, the input still open"(ctx) {
    const peer = await startOllamaPeer();
    try {
      seed(ctx.env, peer.url);
      await withApp(ctx, async (d) => {
        await waitFor(() => d.exec("return !!document.querySelector('.toolbar')"), { what: "the view with its services", timeout: 20000 });
        const input = await openQuickInput(d);
        await typeMessage(d, input, "go to sleep");
        await waitFor(() => storedSettings(ctx.env).sleep.asleep === true, { what: "the stored sleep" });
        await waitFor(() => d.exec("return !!document.querySelector('[aria-label^=\"Mavo is asleep\"]')"), {
          what: "the companion lying down",
          timeout: 20000,
        });
        assert.equal(await sleepButtonTitle(d), "Wake Mavo (Ctrl+Alt+Z)");
        const out = join(dirname(ctx.binary), "e2e-output");
        mkdirSync(out, { recursive: true });
        writeFileSync(join(out, "companion-asleep.png"), Buffer.from(await d.cmd("GET", "/screenshot"), "base64"));
        const asleepAt = await position(d);
        const bounds = JSON.parse((await callRaw(d, "plugin:window|current_monitor", { label: "companion" })).text).workArea;
        const size = JSON.parse((await callRaw(d, "plugin:window|outer_size", { label: "companion" })).text);
        assert.ok(
          asleepAt.x === bounds.x || asleepAt.x === bounds.x + bounds.width - size.width,
          `at an edge: ${JSON.stringify({ asleepAt, bounds, size })}`,
        );
        // Lying on the work area's bottom, nothing of her below it.
        assert.equal(asleepAt.y + size.height, bounds.y + bounds.height, `on the bottom: ${JSON.stringify({ asleepAt, bounds, size })}`);
        const line = await d.exec("return document.querySelector('[data-testid=bubble-text] .bubble-text')?.textContent ?? ''");
        assert.match(line, /nap|Sleepy time/);
        // The quick input the message was typed in is still open: one click on her wakes her.
        assert.equal(await d.exec("return !!document.querySelector('.quick-input')"), true, "the quick input still open");
        if (hasXdotool()) {
          // With the pointer, on her body, as a user clicks her.
          execFileSync("xdotool", ["mousemove", String(asleepAt.x + GRIP.x), String(asleepAt.y + GRIP.y), "click", "1"], { env: ctx.env });
        } else {
          await clickAvatar(d);
        }
        await waitFor(() => storedSettings(ctx.env).sleep.asleep === false, { what: "the stored wake" });
        await waitFor(async () => (await sleepButtonTitle(d)) === "Put Mavo to sleep (Ctrl+Alt+Z)", { what: "the awake toolbar" });
        assert.equal(await d.exec("return document.activeElement?.getAttribute('aria-label') ?? ''"), "Message Mavo", "the input still there to type in");
      });
    } finally {
      await peer.close();
    }
  },

  async "with the panel open, left alone she never walks across it"(ctx) {
    const peer = await startOllamaPeer();
    try {
      // On the bottom line right of where the panel will be; the only room
      // for a wander is across it, at the screen's left edge.
      seed(ctx.env, peer.url, { position: { x: 980, y: 330 }, idle: { mode: "roam", wanderAfterMin: 0.5, sleepAfterMin: 30 } });
      await withApp(ctx, async (d) => {
        await waitFor(() => d.exec("return !!document.querySelector('.toolbar')"), { what: "the view with its services", timeout: 20000 });
        await waitFor(async () => (await position(d)).x === 980, { what: "her at her place" });
        const panel = await openPanel(d, { x: 300, y: 100, width: 720, height: 560 });
        assert.ok(!overlap(bodyAt(await position(d)), panel), JSON.stringify({ panel, at: await position(d) }));
        // Past her wander time (half a minute) with time to spare for a walk.
        const seen = await track(d, 45_000);
        const over = seen.filter((p) => overlap(bodyAt(p), panel));
        assert.deepEqual(over.slice(0, 3), [], `her body over the panel ${JSON.stringify(panel)} at ${over.length} of ${seen.length} places`);
        for (let i = 1; i < seen.length; i++) {
          assert.ok(Math.abs(seen[i].x - seen[i - 1].x) < 60, `a jump: ${JSON.stringify([seen[i - 1], seen[i]])}`);
        }
      });
    } finally {
      await peer.close();
    }
  },

  async "beside the panel at her first place, her bubble and reminder card lie off it"(ctx) {
    await withReminderDesktop(ctx, "the bubble beside the panel check", async (d) => {
      await waitFor(() => d.exec("return !!document.querySelector('.toolbar')"), { what: "the view with its services", timeout: 20000 });
      await waitFor(() => existsSync(dbFile(ctx.env)), { what: "mavo.db" });
      // The panel as it opens, centred, over her first place's left part.
      const panel = await openPanel(d, null);
      const input = await openQuickInput(d);
      await typeMessage(d, input, "hello there, how are you doing today?");
      await waitFor(() => d.exec("return /Hello from Ollama/.test(document.querySelector('.bubble')?.textContent ?? '')"), { what: "her reply in the bubble", timeout: 20000 });
      // She may still be stepping beside the panel: the bubble is judged where she stands.
      await settledAt(d);
      const reply = await onScreen(d, ".bubble");
      assert.ok(!overlap(reply, panel), `the reply ${JSON.stringify(reply)} over the panel ${JSON.stringify(panel)}`);

      const db = new Database(dbFile(ctx.env));
      try {
        db.prepare("INSERT INTO reminders (text, due_at, fired, created_at, status) VALUES (?, ?, 0, ?, 'pending')").run(
          "Water the plants on the balcony",
          Date.now() + 2000,
          Date.now(),
        );
      } finally {
        db.close();
      }
      await callRaw(d, "plugin:event|emit", { event: "mavo://data-changed", payload: "reminders" });
      await waitFor(() => d.exec("return !!document.querySelector('[aria-label=Reminder]')"), { what: "the reminder's card", timeout: 15000 });
      await settledAt(d);
      const card = await onScreen(d, "[aria-label=Reminder]");
      const out = join(dirname(ctx.binary), "e2e-output");
      mkdirSync(out, { recursive: true });
      writeFileSync(join(out, "companion-card-beside-panel.png"), Buffer.from(await d.cmd("GET", "/screenshot"), "base64"));
      assert.ok(!overlap(card, panel), `the card ${JSON.stringify(card)} over the panel ${JSON.stringify(panel)}`);
      // Its buttons are whole and answer.
      assert.equal(await d.exec("return [...document.querySelectorAll('[aria-label=Reminder] button')].map((b) => b.textContent).join(',')"), "Done,Snooze,Dismiss");
    });
  },
};
