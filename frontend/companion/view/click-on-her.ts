/** What the view knows at the moment of a click on her (not a drag). */
export interface ClickContext {
  /** The sleep controller is asleep, or she lies down by herself. */
  asleep: boolean;
  inputOpen: boolean;
  draft: string;
  busy: boolean;
  speaking: boolean;
}

export interface ClickOutcome {
  /** The controller's call (it notices her user, wakes her, and greets when asked), or none. */
  call: { greet: boolean } | null;
  /** The quick input opens, closes, or stays open and takes the focus back. */
  input: "open" | "close" | "focus";
}

/**
 * A click greets only when nothing runs; while a reply is spoken it just
 * notices. With a draft typed, it keeps the input and its focus, so the next
 * keys still land in it. Asleep, a click is a call that wakes her whatever
 * the input shows (it may still be open from the message that put her to
 * sleep); the input stays open for what she is told next.
 */
export function clickOnHer({ asleep, inputOpen, draft, busy, speaking }: ClickContext): ClickOutcome {
  if (asleep) return { call: { greet: !speaking }, input: inputOpen ? "focus" : "open" };
  if (inputOpen) return { call: null, input: draft.trim() !== "" ? "focus" : "close" };
  return { call: busy ? null : { greet: !speaking }, input: "open" };
}
