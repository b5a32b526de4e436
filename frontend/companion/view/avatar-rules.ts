import type { ChatState } from "../../core";
import type { BodyState } from "../body";
import type { EmotionId } from "../emotion";
import type { HandsFreeState, PushToTalkState } from "../services/types";

export const EMOTION_ANIMATIONS: Readonly<Partial<Record<EmotionId, string>>> = {
  joy: "happy",
  excited: "celebrating",
  surprised: "surprised",
  empathetic: "empathetic",
  curious: "curious",
  confused: "confused",
};

export const EXPLAIN_PATTERN =
  /(?<![\p{L}\p{N}])(?:explain|how does|how do|how did|how can|how to|why|walk me through|teach me|what is|what are|tell me about|help me understand)(?![\p{L}\p{N}])/iu;

export const BUBBLE_HIDE_MS = 14_000;

export type BaseState = "sleeping" | "walking" | "sitting" | "explaining" | "speaking" | "thinking" | "listening" | "idle";

export interface BaseInputs {
  chat: Pick<ChatState, "busy" | "speaking" | "mood">;
  explaining: boolean;
  asleep: boolean;
  roamState: string;
  body: BodyState;
  handsFree: HandsFreeState | null;
  pushToTalk: PushToTalkState | null;
}

/** The avatar's base animation; the first condition that holds wins. */
export function baseState(input: BaseInputs): BaseState {
  if (input.asleep || input.roamState === "sleeping") return "sleeping";
  if (input.roamState === "walking" || input.roamState === "waking") return "walking";
  if (input.body.seated) return "sitting";
  if (input.chat.speaking) return input.explaining ? "explaining" : "speaking";
  if (input.chat.busy) return "thinking";
  const hands = input.handsFree;
  if (
    (hands?.hearing && !hands.wakeOnly) ||
    input.pushToTalk?.recording ||
    hands?.conversing ||
    input.chat.mood === "listening"
  ) {
    return "listening";
  }
  return "idle";
}

export function latestUserMessage(state: ChatState): string {
  for (let i = state.messages.length - 1; i >= 0; i--) {
    if (state.messages[i].role === "user") return state.messages[i].content;
  }
  return "";
}

export function wantsExplanation(state: ChatState): boolean {
  return EXPLAIN_PATTERN.test(latestUserMessage(state));
}

/** Changes of any of these restart the bubble's rule. */
export function bubbleKey(state: ChatState): string {
  return JSON.stringify([
    state.streaming,
    state.caption,
    state.error?.message ?? null,
    state.confirm?.id ?? null,
    state.notice,
    state.busy,
    state.reminder?.id ?? null,
  ]);
}

export function bubbleWanted(state: ChatState): boolean {
  return Boolean(
    state.busy || state.streaming || state.caption || state.error || state.confirm || state.notice || state.reminder,
  );
}

/** A shown bubble stays while something still holds it; otherwise it lingers then hides. */
export function bubbleHeld(state: ChatState): boolean {
  return Boolean(state.busy || state.confirm || state.speaking || state.reminder);
}
