import { useLayoutEffect, useRef, type FormEvent, type KeyboardEvent } from "react";
import { Icon, ICONS } from "../../../core";
import { pagePath } from "../../../core/pages";

export interface ComposerProps {
  text: string;
  onText(text: string): void;
  onSubmit(): void;
  busy: boolean;
  hasModel: boolean;
  showCamera: boolean;
  capturing: boolean;
  onCapture(): void;
  onStop(): void;
}

// The text area grows with its text up to this height, then scrolls.
const MAX_HEIGHT = 160;

export function Composer(props: ComposerProps) {
  const area = useRef<HTMLTextAreaElement>(null);
  useLayoutEffect(() => {
    const element = area.current;
    if (!element) return;
    element.style.height = "auto";
    element.style.height = `${Math.min(element.scrollHeight, MAX_HEIGHT)}px`;
  }, [props.text]);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    props.onSubmit();
  };
  const onKey = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Enter" && !event.shiftKey) {
      event.preventDefault();
      props.onSubmit();
    }
  };
  return (
    <form className="composer" onSubmit={submit}>
      {props.showCamera ? (
        <button
          type="button"
          className="btn icon"
          title="Capture screen"
          aria-label="Capture a screenshot"
          disabled={props.capturing}
          onClick={props.onCapture}
        >
          <Icon d={ICONS.camera} />
        </button>
      ) : null}
      <textarea
        ref={area}
        className="textarea"
        rows={2}
        maxLength={8000}
        aria-label="Message Mavo"
        placeholder={
          props.hasModel ? "Message Mavo…  (Enter to send, Shift+Enter for a new line)" : `Choose a model in ${pagePath("ai")} first`
        }
        value={props.text}
        onChange={(event) => props.onText(event.target.value)}
        onKeyDown={onKey}
      />
      {props.busy ? (
        <button type="button" className="btn" onClick={props.onStop}>
          <Icon d={ICONS.stop} />
          Stop
        </button>
      ) : (
        <button type="submit" className="btn primary" disabled={props.text.trim() === ""}>
          <Icon d={ICONS.send} />
          Send
        </button>
      )}
    </form>
  );
}
