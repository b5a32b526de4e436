import { useRef } from "react";
import type { ChatMessage } from "../../../core";

// Messages carry no id, and the companion sends only the latest 60 of them: a
// new snapshot is the previous one with some dropped at the front and some
// added at the back. Keys follow the messages through that slide, so whatever
// a message's row holds (a source selection) stays with that message.

export interface KeyedMessages {
  conversationId: number | null;
  signatures: string[];
  keys: string[];
}

const signature = (message: ChatMessage) => JSON.stringify(message);

/** Keys for `messages`, reusing those of `previous` where the window only slid. */
export function alignKeys(
  previous: KeyedMessages | null,
  conversationId: number | null,
  messages: readonly ChatMessage[],
  fresh: () => string,
): KeyedMessages {
  const signatures = messages.map(signature);
  const keys: string[] = [];
  if (previous && previous.conversationId === conversationId) {
    const old = previous.signatures;
    // The earliest start in the old list whose rest begins the new one.
    for (let start = 0; start < old.length; start++) {
      const kept = old.length - start;
      if (kept > signatures.length) continue;
      if (old.slice(start).every((s, i) => s === signatures[i])) {
        keys.push(...previous.keys.slice(start));
        break;
      }
    }
  }
  while (keys.length < signatures.length) keys.push(fresh());
  return { conversationId, signatures, keys };
}

/** Stable React keys for the chat list's messages. */
export function useMessageKeys(messages: readonly ChatMessage[], conversationId: number | null): string[] {
  const state = useRef<{ keyed: KeyedMessages | null; next: number }>({ keyed: null, next: 0 });
  const keyed = alignKeys(state.current.keyed, conversationId, messages, () => `m${state.current.next++}`);
  state.current.keyed = keyed;
  return keyed.keys;
}
