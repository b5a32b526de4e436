// Whether the answer to her question about a reminder takes the question back.
// Only a whole dismissal does: "cancel my dentist appointment" is a reminder's
// text that happens to begin like one.
import { messageWords } from "../text";

const LEAD = ["oh", "ah", "um", "uh", "er", "erm", "hmm", "actually", "well", "ok", "okay", "sorry", "wait", "oops"];
const DISMISS = [
  "never mind", "nevermind", "never mind that", "nvm", "no", "nope", "nah", "no thanks", "no thank you", "not now",
  "cancel", "cancel it", "cancel that", "cancel this", "cancel the reminder", "cancel that reminder", "cancel this reminder",
  "forget it", "forget that", "forget about it", "nothing", "nothing really", "don't bother", "dont bother", "skip it",
];
const TAIL = ["then", "thanks", "thank you", "please", "it's fine", "its fine", "it's ok", "it's okay", "that's fine",
  "for now", "after all", "anyway", "i guess", "lol"];

const escaped = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const alternatives = (phrases: readonly string[]) => phrases.map(escaped).join("|");

// A dismissal is a few words; a longer answer says something.
const MAX_WORDS = 12;

/** The whole message is a dismissal, led and followed only by fillers and courtesies. `name` is hers. */
export function isWholeDismissal(text: string, name = "Mavo"): boolean {
  const all = messageWords(text);
  if (all.length === 0 || all.length > MAX_WORDS) return false;
  const words = all.join(" ");
  const names = [...new Set(["mavo", messageWords(name).join(" ")])].filter(Boolean);
  const lead = `(?:(?:${alternatives([...LEAD, ...names])}) )*`;
  const more = `(?: (?:${alternatives([...DISMISS, ...TAIL, ...names])}))*`;
  return new RegExp(`^${lead}(?:${alternatives(DISMISS)})${more}$`).test(words);
}
