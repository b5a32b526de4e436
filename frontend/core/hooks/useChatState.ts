import { useCallback, useState } from "react";
import { INITIAL_CHAT_STATE, type ChatState } from "../chat-state";
import { EVENTS } from "../events";
import { useHost } from "../host/host-context";
import { errorText, logDiagnostic } from "../log";
import { useHostEvent } from "./useHostEvent";

/** The companion's chat state, mirrored; asks for the current state once listening. */
export function useChatState(): ChatState {
  const host = useHost();
  const [state, setState] = useState<ChatState>(INITIAL_CHAT_STATE);
  const askForState = useCallback(() => {
    host.events
      .emit(EVENTS.command, { type: "request-state" })
      .catch((error: unknown) => logDiagnostic("events", `chat state not asked for: ${errorText(error)}`));
  }, [host]);
  useHostEvent<ChatState>(EVENTS.state, setState, askForState);
  return state;
}
