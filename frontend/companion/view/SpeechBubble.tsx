import { useState } from "react";
import type { ChatState } from "../../core";
import type { ChatCommand } from "../chat/commands";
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

/** The bubble's content: reminder, confirmation, error, thinking dots or the reply, in that order. */
export function SpeechBubble({ state, controller, captionsOn, translationTarget }: Props) {
  const { reminder, confirm, error } = state;
  // A refused answer is said in the bubble that asked, and only while it is shown.
  const asking = reminder ? `reminder ${reminder.id}` : confirm ? `confirm ${confirm.id}` : error ? "error" : "";
  const [failure, setFailure] = useState<{ on: string; text: string } | null>(null);
  const send = (command: ChatCommand, what: string) =>
    void controller.handle(command).catch(reportFailure(what, (text) => setFailure({ on: asking, text })));
  const failed =
    failure && failure.on === asking ? (
      <div className="bubble-small bubble-failure" role="status">
        {failure.text}
      </div>
    ) : null;
  if (reminder) {
    const act = (action: "done" | "snooze" | "dismiss") =>
      send(
        { type: "reminder", id: reminder.id, action },
        action === "dismiss" && reminder.recurring ? "skip the reminder" : REMINDER_ANSWERS[action],
      );
    return (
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
        {failed}
      </div>
    );
  }
  if (confirm) {
    const answer = (ok: boolean) => send({ type: "confirm", id: confirm.id, ok }, ok ? "allow it" : "decline it");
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
        {failed}
      </div>
    );
  }
  if (error) {
    return (
      <div className="bubble bubble-error" role="alert">
        {cutOffText(state) && <div className="bubble-text">{cutOffText(state)}</div>}
        <div>{error.message}</div>
        <div className="bubble-actions">
          <button type="button" className="btn" onClick={() => send({ type: "retry" }, "retry")}>
            Retry
          </button>
        </div>
        {failed}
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
  const text = bubbleText(state, captionsOn);
  if (!text && !state.notice) return null;
  return (
    <div className="bubble" data-testid="bubble-text">
      {text && <div className="bubble-text">{text}</div>}
      {state.translatedCaption && (
        <div className="bubble-translation">
          <span lang={translationTarget}>{state.translatedCaption}</span>{" "}
          <small>(machine translation)</small>
        </div>
      )}
      {state.notice && <div className="bubble-small bubble-notice">{state.notice}</div>}
    </div>
  );
}
