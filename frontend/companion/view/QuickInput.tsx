import { useEffect, useRef, type FormEvent, type KeyboardEvent } from "react";
import { cutText, Icon, ICONS } from "../../core";
import type { ChatCommand } from "../chat/commands";

export const QUICK_INPUT_MAX = 4000;

interface Props {
  busy: boolean;
  text: string;
  /** Raised to take the focus back, as when her click left a draft open. */
  focusRequest: number;
  onText(text: string): void;
  onClose(): void;
  send(command: ChatCommand): void;
}

export function QuickInput({ busy, text, focusRequest, onText, onClose, send }: Props) {
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), [focusRequest]);
  const blank = text.trim() === "";
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (blank) return;
    send({ type: "send", text: cutText(text, QUICK_INPUT_MAX) });
    onText("");
  };
  const onKey = (event: KeyboardEvent) => {
    if (event.key === "Escape") onClose();
  };
  return (
    <form className="quick-input" onSubmit={submit} onPointerDown={(e) => e.stopPropagation()}>
      <input
        ref={input}
        className="quick-input-field"
        aria-label="Message Mavo"
        maxLength={QUICK_INPUT_MAX}
        placeholder={busy ? "Mavo is replying…" : "Say something…"}
        value={text}
        onChange={(event) => onText(cutText(event.target.value, QUICK_INPUT_MAX))}
        onKeyDown={onKey}
      />
      {busy ? (
        <button type="button" className="round-btn" aria-label="Stop reply" title="Stop reply" onClick={() => send({ type: "cancel" })}>
          <Icon d={ICONS.stop} size={16} />
        </button>
      ) : (
        <button type="submit" className="round-btn" aria-label="Send" title="Send" disabled={blank}>
          <Icon d={ICONS.send} size={16} />
        </button>
      )}
    </form>
  );
}
