import { useCallback, useEffect, useRef, useState } from "react";
import { errorText, type ChatMessage, type ChatState, type StoredMessage } from "../../../core";
import { useRepository } from "../../shell/repository";
import { readEarlier, slidOff } from "./earlier-messages";

/** Stored messages read at a time when the chat is scrolled to its top. */
export const EARLIER_PAGE = 50;

interface Track {
  conversationId: number | null;
  /** The companion's messages as last seen. */
  snapshot: readonly ChatMessage[];
  /** Messages that slid off the top of her list while shown here, oldest first. */
  slid: ChatMessage[];
  /** Pages read back from the database above those, oldest first. */
  stored: StoredMessage[];
  /** Nothing is stored above what shows. */
  done: boolean;
  /** Counts the times what shows was read afresh: a page read before then belongs nowhere. */
  generation: number;
}

const fresh = (state: ChatState, generation: number): Track => ({
  conversationId: state.conversationId,
  snapshot: state.messages,
  slid: [],
  stored: [],
  done: false,
  generation,
});

function follow(track: Track, state: ChatState): Track {
  if (track.conversationId !== state.conversationId) return fresh(state, track.generation + 1);
  const dropped = slidOff(track.snapshot, state.messages);
  if (dropped === null) return fresh(state, track.generation + 1);
  return { ...track, snapshot: state.messages, slid: [...track.slid, ...track.snapshot.slice(0, dropped)] };
}

export interface EarlierMessages {
  /** Read back from the database, oldest first; shown above `slid`. */
  stored: StoredMessage[];
  /** Kept as they slid off the companion's list, oldest first; shown above her messages. */
  slid: ChatMessage[];
  /** More are stored above what shows. */
  more: boolean;
  loading: boolean;
  /** Why the last read failed, or null. */
  error: string | null;
  /** Reads the next page up, unless one is being read or none is left. */
  load(): void;
}

/**
 * Everything of the open conversation above the companion's latest messages:
 * none of what showed is dropped when her list moves on, and the rest is read
 * from the database a page at a time. `beforePrepend` runs just before a page
 * is put on top, while the list still shows what it showed.
 */
export function useEarlierMessages(state: ChatState, beforePrepend: () => void): EarlierMessages {
  const repo = useRepository();
  const [track, setTrack] = useState<Track>(() => fresh(state, 0));
  let current = track;
  if (track.snapshot !== state.messages || track.conversationId !== state.conversationId) {
    current = follow(track, state);
    setTrack(current);
  }
  const [reading, setReading] = useState<{ loading: boolean; error: string | null }>({ loading: false, error: null });
  // Counted again as more shows; the last count stays meanwhile, so the line above the messages doesn't come and go.
  const [counted, setCounted] = useState<{ conversationId: number | null; count: number }>({ conversationId: null, count: 0 });
  const shownCount = current.stored.length + current.slid.length + current.snapshot.length;
  const { conversationId } = current;
  const storedCount = counted.conversationId === conversationId ? counted.count : 0;

  useEffect(() => {
    if (!repo || conversationId === null) return;
    let live = true;
    repo.countMessages(conversationId).then(
      (count) => live && setCounted({ conversationId, count }),
      (error: unknown) => console.error("Could not count the conversation's messages", error),
    );
    return () => {
      live = false;
    };
  }, [repo, conversationId, shownCount]);

  const more = repo !== null && conversationId !== null && !current.done && storedCount > shownCount;
  const latest = useRef({ current, more, busy: false, beforePrepend });
  latest.current = { ...latest.current, current, more, beforePrepend };
  useEffect(() => {
    // A page read for what showed before it was read afresh says nothing now.
    latest.current.busy = false;
    setReading({ loading: false, error: null });
  }, [current.generation]);

  const load = useCallback(() => {
    const now = latest.current;
    const { current: shown } = now;
    if (!repo || shown.conversationId === null || now.busy || !now.more) return;
    now.busy = true;
    setReading({ loading: true, error: null });
    const generation = shown.generation;
    readEarlier(repo, shown.conversationId, shown.stored[0] ?? null, [...shown.slid, ...shown.snapshot], EARLIER_PAGE).then(
      (page) => {
        if (latest.current.current.generation !== generation) return;
        latest.current.beforePrepend();
        setTrack((t) => (t.generation === generation ? { ...t, stored: [...page.messages, ...t.stored], done: page.done } : t));
        latest.current.busy = false;
        setReading({ loading: false, error: null });
      },
      (error: unknown) => {
        console.error("Could not read the earlier messages", error);
        if (latest.current.current.generation !== generation) return;
        latest.current.busy = false;
        setReading({ loading: false, error: errorText(error) });
      },
    );
  }, [repo]);

  return { stored: current.stored, slid: current.slid, more, loading: reading.loading, error: reading.error, load };
}
