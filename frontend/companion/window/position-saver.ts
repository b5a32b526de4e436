import type { HostApi, Point, Unlisten } from "../../core";
import { reportFailure } from "../view/report-failure";

export const POSITION_SAVE_MS = 400;

/**
 * Stores the companion's place 400 ms after the user last moved it; walks of
 * the roamer are not the user's chosen place. Only a place the window really
 * took is stored: a move reported while the window is still being placed
 * (under load the first report can read 0, 0) is read back first and dropped
 * when the window is not there. A place that could not be stored is said
 * through notify (the bubble) and the diagnostics. With `draggedBefore`, the
 * user moved her before this listened: where she stands now is stored too.
 */
export async function saveWindowMoves(
  host: HostApi,
  roaming: () => boolean,
  notify?: (text: string) => void,
  draggedBefore = false,
): Promise<Unlisten> {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const save = async (moved: Point) => {
    const at = await host.window.getPosition().catch(() => null);
    if (!at || at.x !== moved.x || at.y !== moved.y) return;
    await host.settings.update((draft) => {
      draft.companion.position = { x: moved.x, y: moved.y };
    });
  };
  const moved = (to: Point) => {
    if (roaming()) return;
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      save(to).catch(reportFailure("save where Mavo stands", notify));
    }, POSITION_SAVE_MS);
  };
  const unlisten = await host.window.onMoved(moved);
  if (draggedBefore) {
    // A move reported from now on (a drag still under way) comes after this one.
    const at = await host.window.getPosition().catch(() => null);
    if (at && timer === null) moved(at);
  }
  return unlisten;
}
