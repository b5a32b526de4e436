import { ReadFailed } from "../ReadFailed";
import type { EarlierMessages } from "./use-earlier-messages";

/** The top of the chat while more of the conversation is stored above what shows, or its read failed. */
export function EarlierMessagesLine({ earlier }: { earlier: EarlierMessages }) {
  if (earlier.error !== null) {
    return <ReadFailed what="the earlier messages" reason={earlier.error} retry={earlier.load} className="chat-older" />;
  }
  if (!earlier.more) return null;
  return (
    <div className="hint chat-older" role="status">
      {earlier.loading ? "Loading earlier messages…" : "Earlier messages load as you scroll up."}{" "}
      <button type="button" className="btn small" disabled={earlier.loading} onClick={earlier.load}>
        Show earlier messages
      </button>
    </div>
  );
}
