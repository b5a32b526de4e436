import { useEffect, useLayoutEffect, useMemo, useRef } from "react";
import { PAGES, type ChatMessage, type ChatState } from "../../../core";
import { navigate } from "../../navigate";
import { EarlierMessagesLine } from "./EarlierMessagesLine";
import { useMessageKeys } from "./message-keys";
import { SourcesList } from "./SourcesList";
import { useEarlierMessages } from "./use-earlier-messages";

// Error codes a change of model settings can mend.
const SETTINGS_CODES = new Set(["auth", "model_not_found", "unreachable"]);
// This close to the top, the next page of earlier messages is read.
const TOP_EDGE_PX = 80;

export interface MessageListProps {
  state: ChatState;
  send(command: Record<string, unknown>): void;
}

function Message({ message, send }: { message: ChatMessage; send: MessageListProps["send"] }) {
  return (
    <div className={`msg ${message.role}`}>
      {/* Replies are the model's text: shown as text, never as markup. */}
      <p>{message.content}</p>
      {message.hadImage ? <div className="hint msg-note">📷 screenshot shared</div> : null}
      {message.sources?.length || message.searchQuery ? (
        <SourcesList
          sources={message.sources ?? []}
          query={message.searchQuery}
          open={(urls) => send({ type: "open-urls", urls })}
          openSearch={(query) => send({ type: "open-search", query })}
        />
      ) : null}
    </div>
  );
}

export function MessageList({ state, send }: MessageListProps) {
  const list = useRef<HTMLDivElement>(null);
  // Distance from the bottom before a page goes on top: kept, so what is read stays in place.
  const fromBottom = useRef<number | null>(null);
  const earlier = useEarlierMessages(state, () => {
    const element = list.current;
    if (element) fromBottom.current = element.scrollHeight - element.scrollTop;
  });
  const live = useMemo(() => [...earlier.slid, ...state.messages], [earlier.slid, state.messages]);
  const keys = useMessageKeys(live, state.conversationId);
  useLayoutEffect(() => {
    const element = list.current;
    if (element && fromBottom.current !== null) element.scrollTop = element.scrollHeight - fromBottom.current;
    fromBottom.current = null;
  }, [earlier.stored]);
  // Whatever is added at the end (a reply, the thinking line, a question, an
  // error card with its buttons) is scrolled into view.
  useEffect(() => {
    const element = list.current;
    if (element) element.scrollTop = element.scrollHeight;
  }, [live.length, state.streaming, state.busy, state.notice, state.confirm?.id, state.error?.message]);
  const atTop = () => {
    const element = list.current;
    if (element && element.scrollTop <= TOP_EDGE_PX) earlier.load();
  };
  const empty = live.length === 0 && !state.streaming;
  return (
    <div
      className="chat-list"
      ref={list}
      aria-live="polite"
      aria-busy={!state.historyRead}
      onScroll={atTop}
      // Already at the top nothing scrolls, but the wheel still asks for more.
      onWheel={(event) => event.deltaY < 0 && atTop()}
    >
      {empty && !state.historyRead ? (
        <div className="empty chat-empty chat-loading" role="status">
          <div className="hint">Loading the conversation…</div>
        </div>
      ) : null}
      {empty && state.historyRead ? (
        <div className="empty chat-empty">
          <div className="chat-empty-title">Say hi to Mavo</div>
          <div>Ask for help with work, plan your day, or just chat. Replies stream as she types.</div>
        </div>
      ) : null}
      {state.historyRead ? <EarlierMessagesLine earlier={earlier} /> : null}
      {earlier.stored.map((message) => (
        <Message key={`s${message.id}`} message={{ role: message.role === "user" ? "user" : "assistant", content: message.content }} send={send} />
      ))}
      {live.map((message, i) => (
        <Message key={keys[i]} message={message} send={send} />
      ))}
      {state.streaming ? (
        <div className="msg assistant">
          <p>{state.streaming}</p>
        </div>
      ) : null}
      {state.busy && !state.streaming ? (
        <div className="msg assistant">
          <p className="thinking">
            <span className="hint">{state.activity ?? "Mavo is thinking…"}</span>
            {state.activity ? (
              <button type="button" className="btn small" onClick={() => send({ type: "cancel" })}>
                Cancel
              </button>
            ) : null}
          </p>
        </div>
      ) : null}
      {state.notice ? <div className="hint chat-notice">{state.notice}</div> : null}
      {state.confirm ? (
        <div className="card chat-confirm" role="alertdialog" aria-label="Permission request">
          <p>Mavo wants to: {state.confirm.summary}</p>
          <div className="row">
            <button
              type="button"
              className="btn primary"
              onClick={() => send({ type: "confirm", id: state.confirm!.id, ok: true })}
            >
              Allow
            </button>
            <button type="button" className="btn" onClick={() => send({ type: "confirm", id: state.confirm!.id, ok: false })}>
              Decline
            </button>
          </div>
        </div>
      ) : null}
      {state.error ? (
        <div className="error-box chat-error" role="alert">
          <div>{state.error.message}</div>
          <div className="row">
            <button type="button" className="btn small" onClick={() => send({ type: "retry" })}>
              Retry
            </button>
            {SETTINGS_CODES.has(state.error.code) ? (
              <button type="button" className="btn small" onClick={() => navigate("ai")}>
                {PAGES.ai.label}
              </button>
            ) : null}
          </div>
        </div>
      ) : null}
    </div>
  );
}
