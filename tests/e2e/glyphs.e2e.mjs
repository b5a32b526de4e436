// A reply in Chinese, Japanese, Korean and emoji, streamed from the Ollama
// stand-in, is drawn with real glyphs in the panel's chat. A character no font
// has is drawn beside it: that is the replacement box, and no glyph of the
// reply may look like it. The screenshot is kept in build/e2e-output.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { startOllamaPeer } from "../peers/model-peers.mjs";
import { openQuickInput, seedCompanionSettings, storedMessages, typeMessage } from "./companion.e2e.mjs";
import { outputFolder, views, visible } from "./panel.e2e.mjs";
import { decodePng } from "./support/png.mjs";
import { callRaw, sleep, waitFor, withApp } from "./webdriver.mjs";

const GLYPHS = ["你", "好", "こ", "ん", "안", "녕", "🙂", "📝"];
const REPLY = "你好! こんにちは。안녕하세요 🙂 📝 Noted";
// Plane 16's last private-use code point: no font draws it.
const MISSING = "\u{10FFFD}";

// Where each glyph of the reply and the probe are drawn, in screenshot pixels.
const PLACE_GLYPHS = `
  const [glyphs, missing] = arguments;
  const p = [...document.querySelectorAll('.chat-list .msg.assistant p')].at(-1);
  let probe = p.querySelector('[data-e2e=probe]');
  if (!probe) {
    probe = document.createElement('span');
    probe.dataset.e2e = 'probe';
    probe.textContent = ' ' + missing;
    p.append(probe);
    p.scrollIntoView({ block: 'center' });
  }
  const scale = window.devicePixelRatio || 1;
  const box = (r) => ({ x: r.left * scale, y: r.top * scale, w: r.width * scale, h: r.height * scale });
  const text = p.firstChild.textContent;
  const range = document.createRange();
  const placed = glyphs.map((g) => {
    const at = text.indexOf(g);
    range.setStart(p.firstChild, at);
    range.setEnd(p.firstChild, at + g.length);
    return { glyph: g, ...box(range.getBoundingClientRect()) };
  });
  range.setStart(probe.firstChild, 1);
  range.setEnd(probe.firstChild, 1 + missing.length);
  return { placed, probe: box(range.getBoundingClientRect()) };
`;

// The pixels of a glyph that differ from the bubble behind it, cut to their extent.
function ink(shot, r) {
  const x0 = Math.max(0, Math.floor(r.x));
  const y0 = Math.max(0, Math.floor(r.y));
  const x1 = Math.min(shot.width, Math.ceil(r.x + r.w));
  const y1 = Math.min(shot.height, Math.ceil(r.y + r.h));
  const px = (x, y) => shot.pixels.subarray((y * shot.width + x) * 4, (y * shot.width + x) * 4 + 3);
  const back = px(x0, y0);
  const marks = [];
  let colour = 0;
  for (let y = y0; y < y1; y++) {
    for (let x = x0; x < x1; x++) {
      const [r2, g2, b2] = px(x, y);
      if (Math.max(Math.abs(r2 - back[0]), Math.abs(g2 - back[1]), Math.abs(b2 - back[2])) > 60) {
        marks.push([x, y]);
        colour = Math.max(colour, Math.max(r2, g2, b2) - Math.min(r2, g2, b2));
      }
    }
  }
  if (marks.length === 0) return { count: 0, w: 0, h: 0, set: new Set(), colour };
  const left = Math.min(...marks.map(([x]) => x));
  const top = Math.min(...marks.map(([, y]) => y));
  return {
    count: marks.length,
    w: Math.max(...marks.map(([x]) => x)) - left + 1,
    h: Math.max(...marks.map(([, y]) => y)) - top + 1,
    set: new Set(marks.map(([x, y]) => `${x - left},${y - top}`)),
    colour,
  };
}

// Same extent within a pixel and nine in ten marks in common: the same box.
function looksLike(a, b) {
  if (Math.abs(a.w - b.w) > 1 || Math.abs(a.h - b.h) > 1) return false;
  let shared = 0;
  for (const mark of a.set) if (b.set.has(mark)) shared++;
  return shared >= 0.9 * Math.max(a.count, b.count);
}

export const tests = {
  async "a reply in Chinese, Japanese, Korean and emoji is drawn with glyphs, not boxes"(ctx) {
    const peer = await startOllamaPeer({ port: 0, reply: REPLY, delayMs: 5 });
    try {
      seedCompanionSettings(ctx.env, peer.url);
      await withApp(ctx, async (d) => {
        await waitFor(() => visible(d, "companion"), { what: "the companion to show", timeout: 20000 });
        await callRaw(d, "open_panel", { route: "chat" });
        await waitFor(() => visible(d, "panel"), { what: "the panel to show" });
        const input = await openQuickInput(d);
        await typeMessage(d, input, "Say hello in three languages");
        await d.switchTo((await views(d)).panel);
        // The turn is over once the reply is stored; the panel then shows it for good.
        const chat = () => d.exec("return document.querySelector('.chat-list')?.innerText ?? ''");
        await waitFor(() => storedMessages(ctx.env).some((m) => m.role === "assistant" && m.content === REPLY), {
          what: "the stored reply",
          timeout: 60000,
        }).catch(async (e) => {
          throw new Error(`${e.message}; the panel's chat shows: ${JSON.stringify(await chat())}`);
        });
        await waitFor(
          () => d.exec("return [...document.querySelectorAll('.chat-list .msg.assistant p')].at(-1)?.textContent === arguments[0]", [REPLY]),
          { what: "the reply in the panel's chat", timeout: 15000 },
        );
        await sleep(500);
        await d.exec("return document.fonts.ready.then(() => null)");
        const { placed, probe } = await d.exec(PLACE_GLYPHS, [GLYPHS, MISSING]);
        await sleep(300);
        const png = Buffer.from(await d.cmd("GET", "/screenshot"), "base64");
        writeFileSync(join(outputFolder(ctx), "glyphs-chat.png"), png);
        const shot = decodePng(png);

        const box = ink(shot, probe);
        assert.ok(box.count > 0, "the replacement box is drawn");
        const seen = placed.map((p) => ({ glyph: p.glyph, ...ink(shot, p) }));
        const boxes = seen.filter((g) => g.count === 0 || looksLike(g, box)).map((g) => g.glyph);
        assert.deepEqual(boxes, [], "glyphs drawn as the replacement box");
        for (const emoji of seen.filter((g) => /\p{Extended_Pictographic}/u.test(g.glyph))) {
          assert.ok(emoji.colour > 80, `${emoji.glyph} is drawn in colour`);
        }
      });
    } finally {
      await peer.close();
    }
  },
};
