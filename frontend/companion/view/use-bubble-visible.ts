import { useEffect, useState } from "react";
import type { ChatState } from "../../core";
import { BUBBLE_HIDE_MS, bubbleHeld, bubbleKey, bubbleWanted } from "./avatar-rules";

/** Whether the speech bubble shows; it lingers 14 s once nothing holds it any more. */
export function useBubbleVisible(state: ChatState): boolean {
  const [shown, setShown] = useState(false);
  const key = bubbleKey(state);
  const wanted = bubbleWanted(state);
  const held = bubbleHeld(state);
  useEffect(() => {
    setShown(wanted);
    if (!wanted || held) return;
    const timer = setTimeout(() => setShown(false), BUBBLE_HIDE_MS);
    return () => clearTimeout(timer);
    // The rule restarts on a change of the key or of speaking only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, state.speaking]);
  return shown;
}
