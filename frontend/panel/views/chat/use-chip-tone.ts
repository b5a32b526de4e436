import { useEffect, useRef } from "react";
import { useHost, type BadgeTone, type ChatState } from "../../../core";
import { recordConnection, useLastConnection } from "../../connection-record";
import type { ChatSettings } from "./chat-settings";

/**
 * The header chip's tone. A turn that could not reach the provider, or a
 * check elsewhere in the panel that found it unreachable, turns it red until
 * a later turn or check gets through.
 */
export function useChipTone(state: ChatState, chat: ChatSettings): BadgeTone {
  const host = useHost();
  const last = useLastConnection(chat.provider);
  const wasBusy = useRef(state.busy);
  useEffect(() => {
    if (state.error?.code === "unreachable") recordConnection(host, chat.provider, false);
    else if (wasBusy.current && !state.busy && state.error === null) recordConnection(host, chat.provider, true);
    wasBusy.current = state.busy;
  }, [host, chat.provider, state.busy, state.error]);
  if (chat.model === "") return "warn";
  if (last === false) return "err";
  return chat.isLocal ? "ok" : "neutral";
}
