import type { HostApi } from "../../core";

// A frame's worth of slack when the page's frames are withheld (a hidden or occluded window).
const AT_LATEST_MS = 250;

/**
 * Tells the host what of the character the page draws itself, once that has
 * reached the screen: two animation frames on, when the page's picture has
 * been composited, or a moment later at most.
 */
export function tellDrawn(host: HostApi, part: "poster" | "frame"): void {
  let told = false;
  const tell = () => {
    if (told) return;
    told = true;
    clearTimeout(timer);
    host.window.drawn(part).catch((error: unknown) => console.warn(`the host did not hear that the ${part} is drawn`, error));
  };
  const timer = setTimeout(tell, AT_LATEST_MS);
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => requestAnimationFrame(tell));
}
