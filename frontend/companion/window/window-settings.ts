import type { HostApi, Settings } from "../../core";

export const WINDOW_SIZES = {
  normal: { width: 300, height: 470 },
  compact: { width: 200, height: 300 },
} as const;

export function windowSize(settings: Settings): { width: number; height: number } {
  const base = settings.companion.compact ? WINDOW_SIZES.compact : WINDOW_SIZES.normal;
  const scale = settings.companion.scale;
  return { width: Math.round(base.width * scale), height: Math.round(base.height * scale) };
}

/** Makes the handler of a refused window call, from what the call was to do. */
export type WindowFailure = (what: string) => (error: unknown) => void;

/**
 * Size and stacking of the companion window; a window call that fails changes
 * nothing else and is told to `failed` (by default nowhere: the start places
 * her before there is a bubble to say it).
 */
export async function applyWindowSettings(host: HostApi, settings: Settings, failed: WindowFailure = () => () => undefined): Promise<void> {
  const { width, height } = windowSize(settings);
  await host.window.setSize(width, height).catch(failed("change Mavo's size"));
  const onTop = settings.companion.alwaysOnTop;
  await host.window.setAlwaysOnTop(onTop).catch(failed(onTop ? "keep Mavo on top of other windows" : "let other windows cover Mavo"));
}
