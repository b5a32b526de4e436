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

/** Size and stacking of the companion window; a window call that fails changes nothing else. */
export async function applyWindowSettings(host: HostApi, settings: Settings): Promise<void> {
  const { width, height } = windowSize(settings);
  await host.window.setSize(width, height).catch(() => undefined);
  await host.window.setAlwaysOnTop(settings.companion.alwaysOnTop).catch(() => undefined);
}
