// Renders the character with the avatar stage itself in Chromium (software WebGL), in the pose
// the stage's first frame shows, and writes the transparent still shown while the model loads:
// public/mavo-poster.webp for the pages, public/mavo-poster.png for the host, which paints it
// before the page can. Run with `npm run make:poster` after `npm run make:avatar`.
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { CHROMIUM, launchChromium } from "./chromium.mjs";
import { createServer } from "vite";

const root = new URL("..", import.meta.url).pathname;
const OUT = join(root, "public", "mavo-poster.webp");
const OUT_PNG = join(root, "public", "mavo-poster.png");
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
  await page.goto(`http://127.0.0.1:${port}/avatar-check.html?w=${WIDTH}&h=${HEIGHT}&ratio=1&performance=quality&antialias=on&still`);
  await page.waitForFunction(() => window.avatar?.statuses.some((s) => s.state !== "loading"), null, { timeout: 120000 });
  const status = await page.evaluate(() => window.avatar.statuses.at(-1));
  if (status.state !== "ready") throw new Error(`the stage did not load: ${JSON.stringify(status)}`);
  // Her first frame, as the app draws it when the model is ready: the hand-over from the
  // poster to the 3D stage then shows no jump.
  const [url, png] = await page.evaluate(() => [window.avatar.webp(0.9), window.avatar.png()]);
  if (!url.startsWith("data:image/webp;base64,")) throw new Error("this Chromium cannot encode WebP");
  const bytes = Buffer.from(url.slice(url.indexOf(",") + 1), "base64");
  writeFileSync(OUT, bytes);
  const pngBytes = Buffer.from(png.slice(png.indexOf(",") + 1), "base64");
  writeFileSync(OUT_PNG, pngBytes);
  console.log(`mavo-poster.webp: ${WIDTH}x${HEIGHT}, ${bytes.length} bytes; mavo-poster.png: ${pngBytes.length} bytes`);
} finally {
  await context.close();
  await server.close();
  rmSync(profile, { recursive: true, force: true });
}
