import { useEffect, useState } from "react";
import { INITIAL_CHAT_STATE, type ChatState } from "./chat-state";
import { EVENTS } from "./events";
import { useHost } from "./host/host-context";

/** The companion's chat state, mirrored; asks for the current state once listening. */
export function useChatState(): ChatState {
  const host = useHost();
  const [state, setState] = useState<ChatState>(INITIAL_CHAT_STATE);
  useEffect(() => {
    let active = true;
    let unlisten: (() => void) | undefined;
    host.events
      .listen<ChatState>(EVENTS.state, (next) => {
        if (active) setState(next);
      })
      .then((stop) => {
        if (!active) {
          stop();
          return;
        }
        unlisten = stop;
        host.events.emit(EVENTS.command, { type: "request-state" }).catch(() => undefined);
      })
      .catch(() => undefined);
    return () => {
      active = false;
      unlisten?.();
    };
  }, [host]);
  return state;
}
