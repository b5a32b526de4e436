// Checks the avatar stage in a real Chromium with software WebGL: the model loads and draws on a
// transparent canvas, frames follow the rate table, a software renderer draws without
// multisampling and only as she moves, and a lost graphics context comes back.
// The frame loop runs on a clock the check moves on (clock=manual), so what is checked is
// which frames the loop asks for, never how fast this machine draws them.
// Screenshots of three poses go to test-output/avatar/ (ignored by git).
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { CHROMIUM, launchChromium } from "./chromium.mjs";
import { createServer } from "vite";

const root = new URL("..", import.meta.url).pathname;
const output = join(root, "test-output", "avatar");

if (!existsSync(CHROMIUM)) {
  console.error(`avatar check: ${CHROMIUM} is not installed`);
  process.exit(1);
}
mkdirSync(output, { recursive: true });
writeFileSync(join(root, "test-output", ".gitignore"), "*\n");

// The check page is served by the dev server only; the production build has just the two pages.
const server = await createServer({ root, logLevel: "warn", server: { host: "127.0.0.1", port: 0 } });
await server.listen();
const origin = `http://127.0.0.1:${server.httpServer.address().port}`;
const profile = mkdtempSync(join(tmpdir(), "mavo-avatar-"));
const context = await launchChromium(profile, {
  viewport: { width: 480, height: 560 },
});

let passed = 0;
let failed = 0;
const lines = [];
async function check(name, run) {
  try {
    await run();
    lines.push(`ok   ${name}`);
    passed++;
  } catch (error) {
    lines.push(`FAIL ${name}: ${error instanceof Error ? error.message : error}`);
    failed++;
  }
}
function expect(condition, message) {
  if (!condition) throw new Error(message);
}

const pageErrors = [];
async function open(query) {
  const page = await context.newPage();
  page.on("pageerror", (error) => pageErrors.push(error.message));
  await page.goto(`${origin}/avatar-check.html?${query}`);
  await page.waitForFunction(() => window.avatar?.statuses.some((s) => s.state !== "loading"), null, { timeout: 120000 });
  return page;
}
const lastStatus = (page) => page.evaluate(() => window.avatar.statuses.at(-1));
const frames = (page) => page.evaluate(() => window.avatar.stage.framesRendered);
const counts = (page) => page.evaluate(() => ({ drawn: window.avatar.stage.framesRendered, skipped: window.avatar.stage.framesSkipped }));
/** Moves the stage's clock on by `ms`: the frames that fall due are computed before this returns. */
const advance = (page, ms) => page.evaluate((t) => window.avatar.clock.advance(t), ms);

try {
  // Motion pacing off: the loop draws every frame of the rate table, whatever the renderer.
  const page = await open("w=360&h=480&performance=balanced&pacing=off&clock=manual");

  await check("the model loads and reaches ready with triangles", async () => {
    const status = await lastStatus(page);
    expect(status.state === "ready" && status.triangles > 0, `status ${JSON.stringify(status)}`);
    const rig = await page.evaluate(() => window.avatar.stage.boneRig !== null);
    expect(rig, "the skeleton was not taken up by the bone rig");
  });

  await check("opaque pixels at the centre of a transparent canvas", async () => {
    const centre = await page.evaluate(() => window.avatar.alphaAt(0.5, 0.5));
    const corner = await page.evaluate(() => window.avatar.alphaAt(0.03, 0.03));
    expect(centre === 255, `centre alpha ${centre}`);
    expect(corner === 0, `corner alpha ${corner}`);
  });

  await check("a state without clips is reported missing once", async () => {
    await page.evaluate(() => {
      const d = window.avatar.stage.anim;
      d.setBase("listening");
      d.setBase("idle");
      d.setBase("listening");
      d.setBase("idle");
    });
    const missing = await page.evaluate(() => window.avatar.missing);
    expect(missing.filter((s) => s === "listening").length === 1, `missing ${JSON.stringify(missing)}`);
  });

  // Every frame of the table's rate and no more: a loop that ignores the table (display rate,
  // doubled loops) or stalls is off by many.
  for (const [performance, state, rate] of [
    ["balanced", "idle", 24],
    ["balanced", "sleeping", 12],
    ["battery", "idle", 15],
  ]) {
    await check(`paces ${state} frames near ${rate} per second (${performance})`, async () => {
      await page.evaluate(
        ([p, s]) => {
          const stage = window.avatar.stage;
          stage.setPerformance(p);
          stage.anim.setBase(s, { fade: 0 });
        },
        [performance, state],
      );
      // The frame already asked for at the previous level comes first.
      await advance(page, 400);
      const before = await counts(page);
      await advance(page, 5000);
      const after = await counts(page);
      const ticks = after.drawn + after.skipped - before.drawn - before.skipped;
      expect(Math.abs(ticks - rate * 5) <= 1, `${ticks} frames in 5 s of the stage's clock`);
      expect(after.skipped === before.skipped, `${after.skipped - before.skipped} frames skipped with motion pacing off`);
    });
  }

  // What turns do to her, many times over: every state and gesture, emotion
  // colouring, speech and gaze. The GL objects the page holds and the
  // programs three.js compiled stay as the first round left them.
  await check("turns of states, gestures, emotions and speech make no new GL objects", async () => {
    const round = () =>
      page.evaluate(() => {
        const { stage, clock } = window.avatar;
        const states = ["listening", "thinking", "speaking", "explaining", "walking", "sitting", "sleeping", "idle"];
        const gestures = ["greeting", "waking", "interrupted", "happy", "curious", "empathetic", "surprised", "confused"];
        const more = ["celebrating", "pointing", "dancing", "jumping", "stretching", "turning"];
        let i = 0;
        for (const state of states) {
          stage.anim.setBase(state);
          stage.setSpeech(state === "speaking" || state === "explaining" ? 0.8 : 0);
          stage.setEmotion({ valence: (i % 3) - 1, arousal: (i % 4) / 3, tilt: i % 2 });
          stage.setLook(((i % 5) - 2) / 2, ((i % 3) - 1) / 2);
          clock.advance(250);
          stage.anim.play([...gestures, ...more][i % (gestures.length + more.length)], { priority: 2 });
          clock.advance(400);
          i++;
        }
        for (const gesture of [...gestures, ...more]) {
          stage.anim.play(gesture, { priority: 2 });
          clock.advance(300);
        }
        stage.setEmotion(null);
        stage.anim.setBase("idle", { fade: 0 });
        clock.advance(500);
        const info = stage.renderer.info;
        return { geometries: info.memory.geometries, textures: info.memory.textures, programs: info.programs?.length ?? -1, frames: stage.framesRendered };
      });
    const first = await round();
    for (let n = 0; n < 3; n++) {
      const next = await round();
      expect(next.frames > first.frames, "no frames drawn over a round");
      for (const key of ["geometries", "textures", "programs"])
        expect(next[key] === first[key], `${key}: ${first[key]} after the first round, ${next[key]} after round ${n + 2}`);
    }
  });

  await check("survives a forced context loss and recovers", async () => {
    await page.evaluate(() => {
      const stage = window.avatar.stage;
      stage.setPerformance("balanced");
      stage.anim.setBase("idle", { fade: 0 });
      window.avatar.loseContext = stage.renderer.getContext().getExtension("WEBGL_lose_context");
      window.avatar.loseContext.loseContext();
    });
    await page.waitForFunction(() => window.avatar.statuses.at(-1).state === "error");
    const lost = await lastStatus(page);
    expect(lost.message === "Graphics context lost", `status ${JSON.stringify(lost)}`);
    const before = await frames(page);
    await advance(page, 600);
    expect((await frames(page)) === before, "frames were drawn while the context was lost");
    await page.evaluate(() => window.avatar.loseContext.restoreContext());
    await page.waitForFunction(() => window.avatar.statuses.at(-1).state === "ready");
    expect((await lastStatus(page)).triangles === 0, "restored status should report 0 triangles");
    // The loop runs again at the level's rate (24 a second, balanced idle).
    const restored = await frames(page);
    await advance(page, 1000);
    const drawn = (await frames(page)) - restored;
    expect(drawn >= 23, `only ${drawn} frames drawn in the second after the restore`);
    const centre = await page.evaluate(() => window.avatar.alphaAt(0.5, 0.5));
    expect(centre === 255, `centre alpha ${centre} after the restore`);
  });

  // This Chromium draws with SwiftShader, a software renderer: the stage chooses for it on its own.
  await check("a software renderer draws without multisampling, and only frames in which she moved", async () => {
    // The pages share one software GPU: the other page's frames would hold this one's back.
    await page.evaluate(() => window.avatar.stage.pause());
    const auto = await open("w=360&h=480&performance=balanced&clock=manual");
    await auto.bringToFront();
    const chosen = await auto.evaluate(() => {
      const stage = window.avatar.stage;
      return { info: stage.rendererInfo, pacing: stage.motionPacing, antialias: stage.renderer.getContext().getContextAttributes().antialias };
    });
    expect(chosen.info.software && chosen.pacing && chosen.antialias === false, `chosen ${JSON.stringify(chosen)}`);
    const drawnPerSecond = {};
    const seconds = 5;
    for (const [state, rate] of [["idle", 24], ["speaking", 30]]) {
      await auto.evaluate((s) => {
        const stage = window.avatar.stage;
        stage.anim.setBase(s, { fade: 0 });
        stage.setSpeech(s === "speaking" ? 0.9 : 0);
      }, state);
      await advance(auto, 400);
      const before = await counts(auto);
      await advance(auto, seconds * 1000);
      const after = await counts(auto);
      const drawn = after.drawn - before.drawn;
      const all = drawn + after.skipped - before.skipped;
      const figures = `${drawn} drawn of ${all} computed in ${seconds} s of the stage's clock (${state})`;
      // Never above the table's rate; standing all but still, the loop still looks in every
      // few periods, so motion starting afresh is caught soon.
      expect(all <= rate * seconds + 1, figures);
      expect(all >= (rate * seconds) / 3 - 1, figures);
      // She always moves a little: frames keep coming, though not every one the loop computes.
      expect(drawn > seconds, figures);
      expect(drawn < all || state !== "idle", `every idle frame drawn: ${figures}`);
      drawnPerSecond[state] = drawn / seconds;
    }
    // Talking moves her more than standing: more frames are drawn. (Not the share of the
    // computed ones: the two run at different rates, and a slower loop sees more motion a tick.)
    expect(drawnPerSecond.speaking > drawnPerSecond.idle, `drawn per second ${JSON.stringify(drawnPerSecond)}`);
    // A turn of the head is drawn as it happens.
    await auto.evaluate(() => window.avatar.stage.setLook(-1, 0));
    await advance(auto, 600);
    const beforeTurn = await frames(auto);
    await auto.evaluate(() => window.avatar.stage.setLook(1, 0));
    await advance(auto, 500);
    const turned = (await frames(auto)) - beforeTurn;
    expect(turned >= 2, `${turned} frames drawn in the 500 ms of a head turn`);
    await auto.close();
    await page.bringToFront();
    await page.evaluate(() => window.avatar.stage.resume());
  });

  await check("screenshots of idle, talking and sleeping", async () => {
    const poses = [
      ["idle", (s) => s.anim.setBase("idle")],
      ["talking", (s) => (s.anim.setBase("speaking"), s.setSpeech(0.9))],
      ["sleeping", (s) => (s.setSpeech(0), s.anim.setBase("sleeping"))],
    ];
    for (const [name, enter] of poses) {
      await page.evaluate(`(${enter.toString()})(window.avatar.stage)`);
      await advance(page, 1600);
      await page.locator("canvas").screenshot({ path: join(output, `${name}.png`), omitBackground: true });
    }
  });

  // On the page's own clock: the loop's timers and animation frames are the browser's.
  await check("with animation off only explicit requests draw", async () => {
    const still = await open("w=200&h=260&animation=off");
    const a = await frames(still);
    await still.waitForTimeout(800);
    const b = await frames(still);
    expect(b === a, `${b - a} frames drawn with animation off`);
    await still.evaluate(() => window.avatar.stage.setLook(0.8, 0));
    await still.waitForFunction((n) => window.avatar.stage.framesRendered > n, b).catch(() => {
      throw new Error("setLook drew nothing");
    });
    await still.evaluate(() => window.avatar.stage.dispose());
    await still.close();
  });

  await check("a model that cannot be loaded gives an error status", async () => {
    const broken = await open("url=/models/missing.glb");
    const status = await lastStatus(broken);
    expect(status.state === "error" && status.message.length > 0, `status ${JSON.stringify(status)}`);
    await broken.close();
  });

  await check("no script errors on the page", async () => {
    expect(pageErrors.length === 0, pageErrors.join("; "));
  });
} finally {
  await context.close();
  await server.close();
  rmSync(profile, { recursive: true, force: true });
}

console.log(lines.join("\n"));
console.log(`avatar-check: ${passed} passed, ${failed} failed`);
process.exitCode = failed > 0 ? 1 : 0;
