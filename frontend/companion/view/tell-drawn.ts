import type { HostApi } from "../../core";

// A frame's worth of slack when the page's frames are withheld (a hidden or occluded window).
const AT_LATEST_MS = 250;

/**
 * Runs shown once what the page has just drawn has reached the screen: two
 * animation frames on, when the page's picture has been composited, or a
 * moment later at most.
 */
export function whenOnScreen(shown: () => void): void {
  let done = false;
  const run = () => {
    if (done) return;
    done = true;
    clearTimeout(timer);
    shown();
  };
  const timer = setTimeout(run, AT_LATEST_MS);
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => requestAnimationFrame(run));
}

/** Tells the host what of the character the page draws itself, once that has reached the screen. */
export function tellDrawn(host: HostApi, part: "poster" | "frame"): void {
  whenOnScreen(() =>
    host.window.drawn(part).catch((error: unknown) => console.warn(`the host did not hear that the ${part} is drawn`, error)),
  );
}
