// Debian's Chromium for the browser checks, started as this closed network
// needs: without the background-networking flags it keeps dialling out.
import { chromium } from "playwright-core";

export const CHROMIUM = process.env.CHROMIUM ?? "/usr/bin/chromium";

export const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

// The bound on every wait for the page (an element, a function, a navigation): long enough
// for a heavily loaded machine, so only a page that never gets there runs into it.
export const WAIT_MS = 60_000;

// A persistent context on a fresh profile folder; options as Playwright takes them.
export async function launchChromium(profile, options = {}) {
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    ...options,
  });
  context.setDefaultTimeout(WAIT_MS);
  return context;
}
