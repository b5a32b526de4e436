import { EVENTS, type HostApi, type Point, type ScreenBounds, type Settings } from "../../core";
import { applyWindowSettings } from "./window-settings";

// Shown by then whatever the poster does: a picture must not keep her hidden.
const SHOW_AT_LATEST_MS = 1500;

// From the right edge of the work area to her first place; the host places
// her poster by the same rule (both are held to first-place-cases.json).
export const FIRST_PLACE_INSET_PX = 48;

/**
 * Where she stands before the user has put her anywhere: on the bottom of the
 * work area near its right edge, not in the corner a window without a place
 * is mapped at.
 */
export function firstPlace({ area, size }: ScreenBounds): Point {
  return {
    x: Math.max(area.x, area.x + area.width - size.width - FIRST_PLACE_INSET_PX),
    y: Math.max(area.y, area.y + area.height - size.height),
  };
}

/**
 * Size, stacking and position of the companion window: the stored one, else
 * her first place; none once the user has dragged her (`dragged`), since
 * where she was let go is her place then.
 */
export async function placeWindow(host: HostApi, settings: Settings, dragged: () => boolean = () => false): Promise<void> {
  await applyWindowSettings(host, settings);
  let position: Point | null = settings.companion.position;
  if (!position) {
    const bounds = await host.window.screenBounds().catch(() => null);
    position = bounds ? firstPlace(bounds) : null;
  }
  if (position && !dragged()) await host.window.setPosition(position.x, position.y).catch(() => undefined);
}

/**
 * Whether the user has begun to drag her since the page started: the view
 * tells `began`, from the first press that moves her, services or not. The
 * host shows her (and she can be dragged) before the page has placed her or
 * the services listen to her moves.
 */
export function watchUserDrags(): { began(): void; happened(): boolean } {
  let dragged = false;
  return {
    began: () => {
      dragged = true;
    },
    happened: () => dragged,
  };
}

/**
 * Whether the user hid her (the tray, a shortcut) since the page started. The
 * host may already show her poster by then; the start's own shows keep to the
 * user's word instead of undoing it.
 */
export function watchUserHide(host: HostApi): () => boolean {
  let hidden = false;
  let unlisten: (() => void) | null = null;
  host.events
    .listen<boolean>(EVENTS.companionVisibility, (visible) => {
      if (visible !== false) return;
      hidden = true;
      unlisten?.();
    })
    .then(
      (stop) => (hidden ? stop() : (unlisten = stop)),
      (error: unknown) => console.error("A hide while Mavo starts may be undone by the start", error),
    );
  return () => hidden;
}

/**
 * Shows the companion as soon as the page can draw her (the poster), while
 * the services still start: placed first, so she appears where she was left
 * (unless the user has dragged her meanwhile). A first run places the window
 * and leaves it hidden for the onboarding, whose end shows it there (it may
 * come before the services have started), and a hide since the page started
 * is kept. Resolves, once the window is
 * placed, to whether it was.
 */
export function showWhenDrawn(
  host: HostApi,
  drawn: Promise<void>,
  hiddenByUser: () => boolean,
  draggedByUser: () => boolean = () => false,
): Promise<boolean> {
  const settings = host.settings.get();
  const placed = placeWindow(host, settings, draggedByUser).then(() => true);
  if (!settings.onboardingComplete) return placed;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const latest = new Promise<void>((resolve) => (timer = setTimeout(resolve, SHOW_AT_LATEST_MS)));
  void placed
    .then(() => Promise.race([drawn, latest]))
    .then(async () => {
      clearTimeout(timer);
      if (!hiddenByUser()) await host.window.show("companion");
    })
    .catch((error: unknown) => console.error("The companion window could not be shown", error));
  return placed;
}
