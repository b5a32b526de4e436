import { useEffect, useRef, useState } from "react";
import { EVENTS, type HostApi, type Point, type Rect } from "../../core";
import { bubblePlace, USUAL_PLACE, type BubblePlace } from "./bubble-place";

const same = (a: BubblePlace, b: BubblePlace) => a.side === b.side && a.left === b.left && a.right === b.right;

/**
 * Her bubble's place beside the panel, kept as she moves and as the panel
 * comes and goes; the panel's rectangle is read again whenever the bubble
 * shows (the user may have moved it since).
 */
export function useBubblePlace(host: HostApi, shown: boolean): BubblePlace {
  const [place, setPlace] = useState(USUAL_PLACE);
  const known = useRef<{ at: Point | null; panel: Rect | null }>({ at: null, panel: null });

  const update = useRef(() => {
    const { at, panel } = known.current;
    if (!at) return;
    const scale = window.devicePixelRatio || 1;
    const next = bubblePlace({ ...at, width: window.innerWidth * scale, height: window.innerHeight * scale }, panel, scale);
    setPlace((prev) => (same(prev, next) ? prev : next));
  });

  useEffect(() => {
    let alive = true;
    const moved = host.window.onMoved((at) => {
      known.current.at = at;
      update.current();
    });
    const panelShown = host.events.listen<boolean>(EVENTS.panelVisibility, (visible) => {
      if (!visible) {
        known.current.panel = null;
        update.current();
        return;
      }
      void host.window
        .panelArea()
        .catch(() => null)
        .then((panel) => {
          if (!alive) return;
          known.current.panel = panel;
          update.current();
        });
    });
    return () => {
      alive = false;
      for (const stop of [moved, panelShown]) stop.then((unlisten) => unlisten(), () => undefined);
    };
  }, [host]);

  useEffect(() => {
    if (!shown) return;
    let alive = true;
    void Promise.all([host.window.getPosition().catch(() => null), host.window.panelArea().catch(() => null)]).then(([at, panel]) => {
      if (!alive) return;
      known.current = { at: at ?? known.current.at, panel };
      update.current();
    });
    return () => {
      alive = false;
    };
  }, [host, shown]);

  return place;
}
