// A web process that dies (a GL driver fault, say) on the real app: both
// pages come back by themselves, the companion is shown and says once that
// it restarted, and the conversation is back from mavo.db. One that dies
// while it is still starting ends the whole program inside WebKit; Mavo then
// starts again in the same process, with both windows where they were.
import assert from "node:assert/strict";
import { readFileSync, mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { startOllamaPeer } from "../peers/model-peers.mjs";
import { openQuickInput, typeMessage } from "./companion.e2e.mjs";
import { startSessionBus } from "./support/session-bus.mjs";
import { chooseInMenu, trayItemName, trayTooltip, visibleMenu } from "./support/tray-item.mjs";
import { decodePng } from "./support/png.mjs";
import { dragPointer, GRIP, hasXdotool, settledAt } from "./support/pointer.mjs";
import { callRaw, childPids, seedSettings, sleep, waitFor, withAttachedApp } from "./webdriver.mjs";

const RESTARTED = "Sorry, part of me crashed, so I restarted. I'm back.";
const REPLY = "My day is going well, thanks ✓";

const bubbleText = (d) => d.exec("return document.querySelector('[data-testid=bubble-text] .bubble-text')?.textContent ?? ''");

/** The web processes of the running app. */
function webProcesses(app) {
  return childPids(app.pid).filter((pid) => {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      return stat.includes("(WebKitWebProces") && stat.split(") ")[1]?.[0] !== "Z";
    } catch {
      return false;
    }
  });
}

/** Switches the session to the window whose page has that label; false while none answers. */
async function switchToPage(d, label) {
  for (const handle of await d.handles()) {
    await d.switchTo(handle);
    const found = await d.exec("return window.__MAVO__ ? window.__MAVO__.label : null").catch(() => null);
    if (found === label) return true;
  }
  return false;
}

/** The page answers: its script runs and its host call comes back. */
async function answers(d, label) {
  if (!(await switchToPage(d, label))) return false;
  const r = await callRaw(d, "plugin:app|version");
  return r.status === 200;
}

/** The chat as the panel shows it, one text. */
const panelChat = (d) => d.exec("return [...document.querySelectorAll('.chat-list .msg')].map((m) => m.textContent).join(' | ')");

/** A turn with the companion, seen stored in the panel's chat, the panel left open on it. */
async function exchangeShownInThePanel(d) {
  const input = await openQuickInput(d);
  await typeMessage(d, input, "How is your day going");
  await waitFor(() => bubbleText(d).then((t) => t === REPLY), { what: "the reply", timeout: 30000 });
  assert.equal((await callRaw(d, "open_panel", { route: "chat" })).status, 200);
  await waitFor(() => answers(d, "panel"), { what: "the panel" });
  // The turn is stored before it ends; the reply in the bubble may still be streaming.
  await waitFor(() => d.exec(`return !document.querySelector('.composer button[type=submit]') ? false
    : [...document.querySelectorAll('.chat-list .msg')].map((m) => m.textContent).join(' | ')`)
    .then((text) => typeof text === "string" && text.includes(REPLY)), { what: "the turn ended in the panel", timeout: 20000 });
}

/**
 * Mavo, onboarded, answering from a local model peer, attached to as
 * withAttachedApp does, with one exchange made and shown in the open panel;
 * runs fn(driver, attached) (attached.env: Mavo's, with its session bus) and ends it all.
 */
async function withAnExchange(ctx, fn) {
  const bus = await startSessionBus(ctx.env);
  const peer = await startOllamaPeer({ port: 0, reply: REPLY });
  try {
    seedSettings(ctx.env, {
      onboardingComplete: true,
      ai: { provider: "ollama", providers: { ollama: { model: "llama3.2:3b", baseUrl: peer.url } } },
      voice: { ttsEnabled: false },
      // She stays where she is put: a walk is not a place to come back to.
      companion: { idle: { mode: "stay", wanderAfterMin: 2, sleepAfterMin: 10 } },
    });
    await withAttachedApp({ ...ctx, env: bus.env }, async (d, attached) => {
      await exchangeShownInThePanel(d);
      await fn(d, { ...attached, env: bus.env });
    });
  } finally {
    await peer.close();
    await bus.stop();
  }
}

/** Waits until both pages answer again, opening a new session whenever the one before ended with its pages. */
async function bothPagesAnswer(d, reattach, timeout) {
  await waitFor(async () => {
    try {
      return (await answers(d, "companion")) && (await answers(d, "panel"));
    } catch (error) {
      // A session made while the pages were still gone ends with them too.
      if (/invalid session id|session.*(closed|not found)|disconnected/i.test(String(error))) await reattach();
      throw error;
    }
  }, { what: "both pages to answer again", timeout, interval: 250 });
}

const storedPlace = (env) => {
  try {
    return JSON.parse(readFileSync(join(env.XDG_DATA_HOME, "app.mavo.companion", "settings.json"), "utf8")).settings.companion.position;
  } catch {
    return null;
  }
};

const positionOf = (d, label) => callRaw(d, "plugin:window|outer_position", { label }).then((r) => JSON.parse(r.text));

/** The panel moved to a place of the check's own, the companion where she settled (and stored); returns both. */
async function placeBothWindows(d) {
  await switchToPage(d, "companion");
  assert.equal((await callRaw(d, "plugin:window|set_position", { label: "panel", x: 420, y: 160 })).status, 200);
  const panelAt = await waitFor(async () => {
    const at = await positionOf(d, "panel");
    return at.x === 420 && at.y === 160 ? at : false;
  }, { what: "the panel moved" });
  return { panelAt, companionAt: await settledAt(d) };
}

/**
 * Both pages answer again (a new session when the old one ended with them),
 * the program still runs, both windows are shown where they were and the
 * panel's chat has the last exchange.
 */
async function backWithBothWindows(d, reattach, app, { panelAt, companionAt }, when) {
  await bothPagesAnswer(d, reattach, 120000);
  assert.equal(app.exitCode, null, `${when}: Mavo ended`);
  await switchToPage(d, "companion");
  for (const label of ["companion", "panel"])
    await waitFor(() => callRaw(d, "plugin:window|is_visible", { label }).then((r) => r.text === "true"), {
      what: `${when}: the ${label} shown`,
      timeout: 30000,
    });
  assert.deepEqual(await positionOf(d, "panel"), panelAt, `${when}: the panel is where it was`);
  assert.deepEqual(await settledAt(d), companionAt, `${when}: the companion is where she was`);
  await switchToPage(d, "panel");
  await waitFor(async () => {
    const text = await panelChat(d);
    return text.includes("How is your day going") && text.includes(REPLY) ? true : { chat: text };
  }, { what: `${when}: the last exchange in the panel's chat`, timeout: 30000 });
}

/**
 * The panel's window on the screen (the host's own capture of the display)
 * shows what its page draws: its background, not a white block of a frame
 * left from the web process before.
 */
async function thePanelIsPaintedWhole(d, ctx) {
  await switchToPage(d, "companion");
  const at = await positionOf(d, "panel");
  const size = JSON.parse((await callRaw(d, "plugin:window|outer_size", { label: "panel" })).text);
  const shot = await callRaw(d, "capture_screen", { maxWidth: 8192 });
  assert.equal(shot.status, 200, shot.text);
  const image = JSON.parse(shot.text);
  const png = Buffer.from(image.base64, "base64");
  writeFileSync(join(outputDir(ctx), "web-process-restarted-panel-screen.png"), png);
  const { width, pixels } = decodePng(png);
  // The largest run of white rows across the window's middle half: a page
  // background is no such block.
  let white = 0;
  let longest = 0;
  for (let y = Math.max(0, at.y + 40); y < at.y + size.height - 10; y++) {
    let row = 0;
    const from = at.x + Math.floor(size.width / 4);
    const to = at.x + Math.floor((size.width * 3) / 4);
    for (let x = from; x < to; x++) {
      const i = (y * width + x) * 4;
      if (pixels[i] > 245 && pixels[i + 1] > 245 && pixels[i + 2] > 245) row++;
    }
    white = row > (to - from) * 0.9 ? white + 1 : 0;
    longest = Math.max(longest, white);
  }
  assert.ok(longest < 40, `the panel shows a white block ${longest} rows high (see web-process-restarted-panel-screen.png)`);
}

function outputDir(ctx) {
  const out = join(dirname(ctx.binary), "e2e-output");
  mkdirSync(out, { recursive: true });
  return out;
}

const WAITING = /^Mavo's window stopped; trying again in (\d+) s$/;

export const tests = {
  async "a web process killed 6 times in a row: the tray says she is coming back, and Try now brings her back at once"(ctx) {
    await withAnExchange(ctx, async (d, { app, reattach, log, env }) => {
      const name = await trayItemName(env, app.pid);
      assert.equal(await trayTooltip(env, name), "Mavo");
      assert.equal((await visibleMenu(env, name))["Try now"], undefined, "Try now offered while she is here");
      const seen = new Set();
      // Each kill once both pages answer again from the process before: a
      // page that ends soon after its reload waits longer each time.
      for (let round = 1; round <= 6; round++) {
        const processes = await waitFor(() => {
          const now = webProcesses(app).filter((pid) => !seen.has(pid));
          return now.length ? now : false;
        }, { what: `round ${round}: a web process`, timeout: 120000 });
        if (round > 1) await bothPagesAnswer(d, reattach, 120000);
        for (const pid of processes) {
          seen.add(pid);
          try {
            process.kill(pid, "SIGKILL");
          } catch {
            // already gone
          }
        }
        assert.equal(app.exitCode, null, `round ${round}: Mavo ended`);
      }
      // The sixth end waits 16 s: the tray says so, counting down.
      const said = await waitFor(async () => {
        const tip = await trayTooltip(env, name);
        return WAITING.test(tip ?? "") ? tip : false;
      }, { what: "the tray to say she is coming back", timeout: 20000, interval: 200 });
      const left = Number(WAITING.exec(said)[1]);
      const waits = [...log().matchAll(/the (companion|panel) page's web process .* reloading it in (\d+) ms/g)].map((m) => `${m[1]} ${m[2]}`);
      console.log(`     the waits: ${waits.join(", ")}; the tray says: ${said}`);
      assert.ok(left >= 2, `a wait long enough to try sooner: ${said}`);
      const menu = await visibleMenu(env, name);
      assert.ok(menu["Try now"], `no Try now in ${JSON.stringify(Object.keys(menu))}`);
      assert.ok(Object.keys(menu).some((label) => WAITING.test(label)), `the menu says nothing: ${JSON.stringify(Object.keys(menu))}`);
      assert.ok(!log().includes("reloaded now, as the user asked"), "reloaded before anyone asked");

      const asked = Date.now();
      await chooseInMenu(env, name, menu["Try now"]);
      await waitFor(() => log().includes("reloaded now, as the user asked"), { what: "the pages reloaded at once", timeout: 5000 });
      await waitFor(async () => (await trayTooltip(env, name)) === "Mavo", { what: "the tray's word taken back", timeout: 5000 });
      assert.equal((await visibleMenu(env, name))["Try now"], undefined, "Try now still offered");
      await bothPagesAnswer(d, reattach, 120000);
      console.log(`     both pages answered ${Date.now() - asked} ms after Try now, where the wait had ${left} s left`);
      assert.equal(app.exitCode, null, "Mavo ended");
    });
  },

  async "killed web process: both pages come back, the companion says it restarted, the chat is back"(ctx) {
    await withAnExchange(ctx, async (d, { app, reattach }) => {
      const processes = webProcesses(app);
      assert.ok(processes.length > 0, "no web process found");
      const killed = Date.now();
      // As a driver fault ends it: at once, with nothing said.
      for (const pid of processes) process.kill(pid, "SIGKILL");
      await waitFor(() => webProcesses(app).every((pid) => !processes.includes(pid)), { what: "the old web process to end" });

      // The driver's session ended with the pages it drove; a new one finds
      // both back and answering, without anyone reloading them.
      await bothPagesAnswer(d, reattach, 60000);
      console.log(`     both pages answered ${Date.now() - killed} ms after the web process ended`);

      await switchToPage(d, "companion");
      await waitFor(() => callRaw(d, "plugin:window|is_visible", { label: "companion" }).then((r) => r.text === "true"), {
        what: "the companion shown",
      });
      await waitFor(() => bubbleText(d).then((t) => t === RESTARTED), { what: "the companion to say it restarted", timeout: 20000 });
      const shot = await d.cmd("GET", "/screenshot");
      writeFileSync(join(outputDir(ctx), "web-process-restarted-companion.png"), Buffer.from(shot, "base64"));

      await switchToPage(d, "panel");
      // While the history is read again the chat says so; it never claims there is none.
      const greeted = [];
      const chat = await waitFor(
        async () => {
          const text = await d.exec("return document.querySelector('.chat-list')?.textContent ?? ''");
          if (text.includes("Say hi to Mavo")) greeted.push(Date.now() - killed);
          return text.includes("How is your day going") && text.includes(REPLY) ? text : false;
        },
        { what: "the last exchange in the panel's chat", timeout: 20000, interval: 50 },
      );
      assert.ok(chat);
      assert.deepEqual(greeted, [], "the empty chat was shown while the history was still being read");
      await thePanelIsPaintedWhole(d, ctx);
      await switchToPage(d, "panel");
      const panelShot = await d.cmd("GET", "/screenshot");
      writeFileSync(join(outputDir(ctx), "web-process-restarted-panel.png"), Buffer.from(panelShot, "base64"));
      // Said once: the panel page, reloaded too, says nothing of it.
      assert.ok(!(await d.exec("return document.body.textContent")).includes(RESTARTED));
    });
  },

  async "a new web process killed while it starts, five times in a row: Mavo is back each time with both windows and the last exchange"(ctx) {
    await withAnExchange(ctx, async (d, { app, reattach, log }) => {
      const { panelAt, companionAt } = await placeBothWindows(d);
      const restarts = () => (log().match(/restart: .*the program ended by/g) ?? []).length;
      const seen = new Set(webProcesses(app));
      // The running one first, as a driver fault ends it; then each one the
      // reload (or a new start of the program) brings is killed while it starts.
      for (const pid of seen) process.kill(pid, "SIGKILL");
      const rounds = [];
      for (const delay of [100, 500, 200, 400, 300]) {
        const fresh = await waitFor(() => {
          const now = webProcesses(app).filter((pid) => !seen.has(pid));
          return now.length ? now : false;
        }, { what: `round ${rounds.length + 1}: a new web process`, timeout: 120000, interval: 5 });
        // The round before ended as this one began: by a reload, or by a new start.
        if (rounds.length) rounds.at(-1).restarted = restarts() > rounds.at(-1).restartsBefore;
        await sleep(delay);
        for (const pid of fresh) {
          seen.add(pid);
          try {
            process.kill(pid, "SIGKILL");
          } catch {
            // already gone
          }
        }
        rounds.push({ delay, killed: Date.now(), restartsBefore: restarts() });
        assert.equal(app.exitCode, null, `round ${rounds.length}: Mavo ended`);
      }
      await backWithBothWindows(d, reattach, app, { panelAt, companionAt }, "after the fifth kill");
      rounds.at(-1).restarted = restarts() > rounds.at(-1).restartsBefore;
      const caught = (log().match(/ended before it said it was there/g) ?? []).length;
      console.log(`     ${caught} of the kills came before the new process had told WebKit its id; WebKit was told it crashed`);
      for (const [i, r] of rounds.entries()) {
        const how = r.restarted ? "Mavo started again (WebKit ended the program)" : "Mavo lived on (the page reloaded)";
        console.log(`     round ${i + 1}: killed ${r.delay} ms after it appeared, ${r.killed - rounds[0].killed} ms after the first kill; ${how}`);
      }
      const shot = await d.cmd("GET", "/screenshot");
      writeFileSync(join(outputDir(ctx), "web-process-after-five-kills-panel.png"), Buffer.from(shot, "base64"));
      // Each end was told with its page and time.
      assert.match(log(), /web view: the (companion|panel) page's web process (crashed|was ended) at \d\d:\d\d:\d\d\.\d{3}/);
    });
  },

  async "WebKit ends the program right after a drag: Mavo starts again with both windows where they were, the drag kept, and the last exchange"(ctx) {
    await withAnExchange(ctx, async (d, { app, reattach, log }) => {
      let { panelAt, companionAt } = await placeBothWindows(d);
      if (hasXdotool()) {
        // Let go, and the program ends at once: before her page stores the place (400 ms after).
        const by = { x: -240, y: -120 };
        await dragPointer(ctx.env, { x: companionAt.x + GRIP.x, y: companionAt.y + GRIP.y }, by, { steps: 8, stepMs: 30 });
        process.kill(app.pid, "SIGTRAP");
        companionAt = { x: companionAt.x + by.x, y: companionAt.y + by.y };
      } else {
        console.log("     xdotool is missing: the companion is not dragged");
        process.kill(app.pid, "SIGTRAP");
      }
      await waitFor(() => /restart: \d\d:\d\d:\d\d\.\d{3} the program ended by SIGTRAP; starting it again/.test(log()), {
        what: "the restart said with its time",
      });
      await backWithBothWindows(d, reattach, app, { panelAt, companionAt }, "after the restart");
      assert.deepEqual(storedPlace(ctx.env), companionAt, "her place is stored");
      if (/last drag, cut short by the crash, is kept/.test(log())) console.log("     the drag was not stored yet when the program ended; the restart stored it");
      console.log(`     back after the restart; the companion at ${JSON.stringify(companionAt)}, the panel at ${JSON.stringify(panelAt)}`);
    });
  },
};
