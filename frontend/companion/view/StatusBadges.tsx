import { shortcutText, type Settings } from "../../core";
import type { HandsFreeState, PushToTalkState } from "../services/types";

interface Props {
  settings: Settings;
  asleep: boolean;
  clickThrough: boolean;
  pushToTalk: PushToTalkState | null;
  handsFree: HandsFreeState | null;
  /** Why nothing is being saved (the database could not be opened), or null. */
  databaseProblem?: string | null;
  onCancelRecording(): void;
}

function handsFreeText(hands: HandsFreeState, wakePhrase: string): string {
  if (hands.wakeOnly) return hands.heard || `💤 Asleep · 🎙 mic on, listening only for “${wakePhrase}”`;
  if (hands.hearing) return "● hearing…";
  if (hands.transcribing) return "Hmm…";
  if (hands.heard) return hands.heard;
  if (hands.conversing) return "● I’m listening";
  return `🎙 Say “${wakePhrase}”`;
}

/** The small status line under the character; none of it takes pointer input except Cancel. */
export const NOT_SAVING_BADGE = "⚠ Not saving · database unavailable";

export function StatusBadges({ settings, asleep, clickThrough, pushToTalk, handsFree, databaseProblem, onCancelRecording }: Props) {
  const recording = pushToTalk?.recording === true;
  const handsOn = handsFree?.enabled === true;
  const micMuted = settings.voice.micMuted;
  const badges: { key: string; text: string; live?: boolean; warn?: boolean; title?: string }[] = [];
  // Lasts while there is no database: every turn and memory is lost until it opens.
  if (databaseProblem) badges.push({ key: "no-database", text: NOT_SAVING_BADGE, warn: true, title: databaseProblem });
  if (!recording && pushToTalk?.transcribing) badges.push({ key: "transcribing", text: "Transcribing…" });
  const clickThroughKeys = shortcutText(settings, "toggleClickThrough");
  const sleepKeys = shortcutText(settings, "toggleSleep");
  if (clickThrough && !recording && !handsOn) {
    badges.push({ key: "click-through", text: clickThroughKeys ? `Click-through on · ${clickThroughKeys}` : "Click-through on" });
  }
  if (asleep && !handsOn && !recording) {
    const wake = sleepKeys ? `click me or ${sleepKeys} to wake` : "click me to wake";
    badges.push({ key: "asleep", text: `💤 Asleep · ${micMuted ? "mic off · " : ""}${wake}` });
  }
  if (!asleep && micMuted && !recording) badges.push({ key: "mic-off", text: "Mic off" });
  if (handsFree && handsOn && !recording) {
    badges.push({ key: "hands-free", text: handsFreeText(handsFree, settings.voice.wakePhrase), live: handsFree.conversing });
  }
  if (handsFree?.error) badges.push({ key: "hands-error", text: handsFree.error });
  return (
    <>
      {recording && pushToTalk && (
        <div className="recording-badge">
          <span>● Listening</span>
          <span className="level-track">
            <span className="level-bar" style={{ width: `${Math.round(pushToTalk.level * 100)}%` }} />
          </span>
          <button type="button" className="badge-btn" onClick={onCancelRecording} onPointerDown={(e) => e.stopPropagation()}>
            Cancel
          </button>
        </div>
      )}
      {badges.length > 0 && (
        <div className="status-line">
          {badges.map((badge) => (
            <span
              key={badge.key}
              className={`status-badge${badge.live ? " live" : ""}${badge.warn ? " warn" : ""}`}
              title={badge.title}
            >
              {badge.text}
            </span>
          ))}
        </div>
      )}
    </>
  );
}
