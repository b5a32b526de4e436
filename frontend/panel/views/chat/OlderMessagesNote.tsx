import { useEffect, useState } from "react";
import type { ChatState } from "../../../core";
import { navigate } from "../../navigate";
import { useRepository } from "../../shell/repository";

/**
 * The chat keeps only its latest messages: when the stored conversation holds
 * more than those shown, the top of the list says the rest are in History.
 */
export function OlderMessagesNote({ state }: { state: ChatState }) {
  const repo = useRepository();
  const [stored, setStored] = useState(0);
  const { conversationId } = state;
  const shown = state.messages.length;
  useEffect(() => {
    if (!repo || conversationId === null) {
      setStored(0);
      return;
    }
    let current = true;
    repo.countMessages(conversationId).then(
      (count) => current && setStored(count),
      (error: unknown) => console.error("Could not count the conversation's messages", error),
    );
    return () => {
      current = false;
    };
  }, [repo, conversationId, shown]);
  if (stored <= shown) return null;
  return (
    <div className="hint chat-older" role="note">
      Only the latest {shown} messages show here; all {stored.toLocaleString("en-US")} of this conversation are in
      History.{" "}
      <button type="button" className="btn small" onClick={() => navigate("history")}>
        Open History
      </button>
    </div>
  );
}
