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
 * runs fn(driver, attached) and ends it all.
 */
async function withAnExchange(ctx, fn) {
  const bus = await startSessionBus(ctx.env);
  const peer = await startOllamaPeer({ port: 0, reply: REPLY });
  try {
    seedSettings(ctx.env, {
      onboardingComplete: true,
      ai: { provider: "ollama", providers: { ollama: { model: "llama3.2:3b", baseUrl: peer.url } } },
      voice: { ttsEnabled: false },
    });
    await withAttachedApp({ ...ctx, env: bus.env }, async (d, attached) => {
      await exchangeShownInThePanel(d);
      await fn(d, attached);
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

function outputDir(ctx) {
  const out = join(dirname(ctx.binary), "e2e-output");
  mkdirSync(out, { recursive: true });
  return out;
}

export const tests = {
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
      const chat = await waitFor(
        async () => {
          const text = await panelChat(d);
          return text.includes("How is your day going") && text.includes(REPLY) ? text : false;
        },
        { what: "the last exchange in the panel's chat", timeout: 20000 },
      );
      assert.ok(chat);
      const panelShot = await d.cmd("GET", "/screenshot");
      writeFileSync(join(outputDir(ctx), "web-process-restarted-panel.png"), Buffer.from(panelShot, "base64"));
      // Said once: the panel page, reloaded too, says nothing of it.
      assert.ok(!(await d.exec("return document.body.textContent")).includes(RESTARTED));
    });
  },

  async "a new web process killed while it starts, five times: Mavo is back each time with both windows and the last exchange"(ctx) {
    await withAnExchange(ctx, async (d, { app, reattach, log }) => {
      await switchToPage(d, "companion");
      assert.equal((await callRaw(d, "plugin:window|set_position", { label: "panel", x: 420, y: 160 })).status, 200);
      const panelAt = await waitFor(async () => {
        const at = JSON.parse((await callRaw(d, "plugin:window|outer_position", { label: "panel" })).text);
        return at.x === 420 && at.y === 160 ? at : false;
      }, { what: "the panel moved" });
      const restarts = () => (log().match(/restart: the program ended by/g) ?? []).length;

      // How long after the new web process shows up it is killed, each time.
      for (const [round, delay] of [100, 500, 200, 400, 300].entries()) {
        const restartsBefore = restarts();
        const old = webProcesses(app);
        assert.ok(old.length > 0, "no web process found");
        for (const pid of old) process.kill(pid, "SIGKILL");
        // The page's reload starts a new web process; so does a new start of the program.
        const fresh = await waitFor(() => {
          const now = webProcesses(app).filter((pid) => !old.includes(pid));
          return now.length ? now : false;
        }, { what: "a new web process", timeout: 60000, interval: 5 });
        await sleep(delay);
        for (const pid of fresh) {
          try {
            process.kill(pid, "SIGKILL");
          } catch {
            // already gone
          }
        }
        const killed = Date.now();
        assert.equal(app.exitCode, null, `round ${round + 1}: Mavo ended`);
        await bothPagesAnswer(d, reattach, 120000);
        assert.equal(app.exitCode, null, `round ${round + 1}: Mavo ended`);

        await switchToPage(d, "companion");
        for (const label of ["companion", "panel"])
          await waitFor(() => callRaw(d, "plugin:window|is_visible", { label }).then((r) => r.text === "true"), {
            what: `round ${round + 1}: the ${label} shown`,
            timeout: 30000,
          });
        const at = JSON.parse((await callRaw(d, "plugin:window|outer_position", { label: "panel" })).text);
        assert.deepEqual(at, panelAt, `round ${round + 1}: the panel is where it was`);
        await switchToPage(d, "panel");
        await waitFor(async () => {
          const text = await panelChat(d);
          return text.includes("How is your day going") && text.includes(REPLY) ? true : { chat: text };
        }, { what: `round ${round + 1}: the last exchange in the panel's chat`, timeout: 30000 });
        const how = restarts() > restartsBefore ? "Mavo started again (WebKit ended the program)" : "Mavo lived on";
        console.log(`     round ${round + 1}: the new web process killed ${delay} ms after it appeared; ${how}; back ${Date.now() - killed} ms later`);
      }
      const shot = await d.cmd("GET", "/screenshot");
      writeFileSync(join(outputDir(ctx), "web-process-after-five-kills-panel.png"), Buffer.from(shot, "base64"));
    });
  },
};
