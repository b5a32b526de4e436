import { useState, type ReactNode } from "react";
import type { ChatState } from "../../core";
import { reminderCaption, type ChatCommand } from "../chat/commands";
import { reportFailure } from "./report-failure";

interface Props {
  state: ChatState;
  controller: { handle(command: ChatCommand): Promise<void> };
  captionsOn: boolean;
  translationTarget: string;
}

export function bubbleText(state: ChatState, captionsOn: boolean): string {
  if (state.speaking && captionsOn && state.caption) return state.caption;
  if (state.streaming) return state.streaming;
  if (state.caption) return state.caption;
  const last = state.messages[state.messages.length - 1];
  return last?.role === "assistant" ? last.content : "";
}

/**
 * The reply a failed turn got before it broke off, or "". A failed turn ends
 * with its user message unless the reply had begun, so the text is the last
 * message's only when that is the assistant's.
 */
export function cutOffText(state: ChatState): string {
  const last = state.messages[state.messages.length - 1];
  return state.error && last?.role === "assistant" ? last.content : "";
}

const REMINDER_ANSWERS = { done: "mark the reminder done", snooze: "snooze the reminder", dismiss: "dismiss the reminder" } as const;

type Failure = { on: string; text: string } | null;

/**
 * The bubble's content: a fired reminder's card, and beside it the
 * confirmation, error, thinking dots or reply, in that order; a reply to a
 * message typed while the card waits shows under it.
 */
export function SpeechBubble({ state, controller, captionsOn, translationTarget }: Props) {
  const { reminder } = state;
  // A refused answer is said in the bubble that asked, and only while it is shown.
  const [failure, setFailure] = useState<Failure>(null);
  const send = (on: string) => (command: ChatCommand, what: string) =>
    void controller.handle(command).catch(reportFailure(what, (text) => setFailure({ on, text })));
  const failedOn = (on: string) =>
    failure && failure.on === on ? (
      <div className="bubble-small bubble-failure" role="status">
        {failure.text}
      </div>
    ) : null;
  const rest = <BubbleRest state={state} send={send} failedOn={failedOn} captionsOn={captionsOn} translationTarget={translationTarget} />;
  if (!reminder) return rest;
  const on = `reminder ${reminder.id}`;
  const act = (action: "done" | "snooze" | "dismiss") =>
    send(on)(
      { type: "reminder", id: reminder.id, action },
      action === "dismiss" && reminder.recurring ? "skip the reminder" : REMINDER_ANSWERS[action],
    );
  return (
    <>
      <div className="bubble bubble-reminder" role="alertdialog" aria-label="Reminder">
        <div className="bubble-small">Reminder</div>
        <strong>{reminder.text}</strong>
        <div className="bubble-actions">
          <button type="button" className="btn" onClick={() => act("done")}>
            Done
          </button>
          <button type="button" className="btn" onClick={() => act("snooze")}>
            Snooze
          </button>
          <button type="button" className="btn" onClick={() => act("dismiss")}>
            {reminder.recurring ? "Skip" : "Dismiss"}
          </button>
        </div>
        {failedOn(on)}
      </div>
      {rest}
    </>
  );
}

interface RestProps {
  state: ChatState;
  send: (on: string) => (command: ChatCommand, what: string) => void;
  failedOn: (on: string) => ReactNode;
  captionsOn: boolean;
  translationTarget: string;
}

/** Everything but the reminder's card. */
function BubbleRest({ state, send, failedOn, captionsOn, translationTarget }: RestProps) {
  const { reminder, confirm, error } = state;
  if (confirm) {
    const on = `confirm ${confirm.id}`;
    const answer = (ok: boolean) => send(on)({ type: "confirm", id: confirm.id, ok }, ok ? "allow it" : "decline it");
    return (
      <div className="bubble" role="alertdialog" aria-label="Mavo asks for permission">
        <div className="bubble-small">Mavo wants to</div>
        <strong>{confirm.summary}</strong>
        <div className="bubble-actions">
          <button type="button" className="btn" onClick={() => answer(true)}>
            Allow
          </button>
          <button type="button" className="btn" onClick={() => answer(false)}>
            Decline
          </button>
        </div>
        {failedOn(on)}
      </div>
    );
  }
  if (error) {
    return (
      <div className="bubble bubble-error" role="alert">
        {cutOffText(state) && <div className="bubble-text">{cutOffText(state)}</div>}
        <div>{error.message}</div>
        <div className="bubble-actions">
          <button type="button" className="btn" onClick={() => send("error")({ type: "retry" }, "retry")}>
            Retry
          </button>
        </div>
        {failedOn("error")}
      </div>
    );
  }
  if (state.busy && !state.streaming) {
    return (
      <div className="bubble" aria-label="Mavo is thinking">
        <span className="thinking-dots" aria-hidden="true">
          <span />
          <span />
          <span />
        </span>
      </div>
    );
  }
  const said = bubbleText(state, captionsOn);
  // While the card waits, its own caption (or the reply before it) is not said again.
  const fresh = Boolean(state.streaming || state.caption) && said !== (reminder ? reminderCaption(reminder.text) : null);
  const text = reminder && !fresh ? "" : said;
  const notice = state.notice;
  if (!text && !notice) return null;
  return (
    <div className="bubble" data-testid="bubble-text">
      {text && <div className="bubble-text">{text}</div>}
      {(text || !reminder) && state.translatedCaption && (
        <div className="bubble-translation">
          <span lang={translationTarget}>{state.translatedCaption}</span>{" "}
          <small>(machine translation)</small>
        </div>
      )}
      {notice && <div className="bubble-small bubble-notice">{notice}</div>}
    </div>
  );
}
