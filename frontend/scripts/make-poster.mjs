// Renders the character with the avatar stage itself in Chromium (software WebGL) and writes the
// transparent still shown while the model loads to public/mavo-poster.webp.
// Run with `npm run make:poster` after `npm run make:avatar`.
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { CHROMIUM, launchChromium } from "./chromium.mjs";
import { createServer } from "vite";

const root = new URL("..", import.meta.url).pathname;
const OUT = join(root, "public", "mavo-poster.webp");
const WIDTH = 384;
const HEIGHT = 512;

if (!existsSync(CHROMIUM)) {
  console.error(`make-poster: ${CHROMIUM} is not installed`);
  process.exit(1);
}

const server = await createServer({ root, logLevel: "warn", server: { host: "127.0.0.1", port: 0 } });
await server.listen();
const profile = mkdtempSync(join(tmpdir(), "mavo-poster-"));
const context = await launchChromium(profile, {
  viewport: { width: WIDTH, height: HEIGHT },
});

try {
  const page = await context.newPage();
  const port = server.httpServer.address().port;
  await page.goto(`http://127.0.0.1:${port}/avatar-check.html?w=${WIDTH}&h=${HEIGHT}&ratio=1&performance=quality&antialias=on`);
  await page.waitForFunction(() => window.avatar?.statuses.some((s) => s.state !== "loading"), null, { timeout: 120000 });
  const status = await page.evaluate(() => window.avatar.statuses.at(-1));
  if (status.state !== "ready") throw new Error(`the stage did not load: ${JSON.stringify(status)}`);
  // A friendly moment: mid-wave, looking slightly toward the viewer's side.
  await page.evaluate(() => {
    const stage = window.avatar.stage;
    stage.setLook(0.15, 0.1);
    stage.anim.play("greeting", { duration: 8 });
  });
  await page.waitForTimeout(3200);
  const url = await page.evaluate(() => {
    window.avatar.stage.pause();
    return window.avatar.webp(0.9);
  });
  if (!url.startsWith("data:image/webp;base64,")) throw new Error("this Chromium cannot encode WebP");
  const bytes = Buffer.from(url.slice(url.indexOf(",") + 1), "base64");
  writeFileSync(OUT, bytes);
  console.log(`mavo-poster.webp: ${WIDTH}x${HEIGHT}, ${bytes.length} bytes`);
} finally {
  await context.close();
  await server.close();
  rmSync(profile, { recursive: true, force: true });
}
