import { describeWhen, parseIsoDateTime, type ActionResult } from "../../core";
import { pagePath } from "../../core/pages";

const str = (value: unknown): string => (typeof value === "string" ? value : value == null ? "" : String(value));

/** Said wherever a reminder tied to an app is set while nothing would ever see that app open. */
export const AWARENESS_NEEDED =
  `It fires only while Desktop awareness is on, and it's off now: turn on “Let Mavo see the active app” in ${pagePath("awareness")}.`;

/**
 * What to add when an action would set a reminder that can never fire: one
 * tied to an app while Desktop awareness is off. "" otherwise.
 */
export function awarenessCaveat(tool: string, args: Record<string, unknown>, awarenessOn: boolean): string {
  return tool === "create_reminder" && str(args.trigger_app) !== "" && !awarenessOn ? AWARENESS_NEEDED : "";
}

/** The reply of a turn that became actions without the model. */
export function actionReplyText(result: ActionResult, args: Record<string, unknown>, awarenessOn: boolean): string {
  if (result.status === "executed") {
    switch (result.tool) {
      case "create_reminder": {
        const text = str(args.text);
        const app = str(args.app_label) || str(args.trigger_app);
        const caveat = awarenessCaveat(result.tool, args, awarenessOn);
        if (app) return `Okay! I'll remind you to ${text} when you open ${app}.${caveat ? ` ${caveat}` : ""}`;
        const at = typeof args.at === "string" ? parseIsoDateTime(args.at) : null;
        if (at !== null) {
          const recurrence = typeof args.recurrence === "string" ? args.recurrence : null;
          return `Okay! I'll remind you to ${text} ${describeWhen(at, recurrence)}.`;
        }
        return `Okay! I'll remind you to ${text} in ${str(args.in_minutes)} minutes.`;
      }
      case "add_task":
        return `Added “${str(args.title)}” to your tasks.`;
      case "complete_task":
        return `Marked “${str(args.title)}” as done. Nice!`;
      default:
        return result.detail;
    }
  }
  if (result.status === "denied") return result.detail === "You declined." ? "Okay, I won't." : result.detail;
  return `Sorry, that didn't work: ${result.detail}`;
}

/** "likes" -> "like", "watches" -> "watch", "flies" -> "fly", "is" stays for the fixed rules. */
export function baseVerb(word: string): string {
  if (/ies$/i.test(word)) return `${word.slice(0, -3)}y`;
  if (/(?:ches|shes|sses|xes|oes)$/i.test(word)) return word.slice(0, -2);
  if (/[^s]s$/i.test(word)) return word.slice(0, -1);
  return word;
}

const SECOND_PERSON: ReadonlyArray<readonly [RegExp, string]> = [
  [/^the user's\s+/i, "your "],
  [/^the user is\s+/i, "you're "],
  [/^the user has\s+/i, "you have "],
  [/^the user was\s+/i, "you were "],
  [/^the user does\s+/i, "you do "],
];

/** A stored fact read back to the user: "The user likes tea" -> "you like tea". */
export function toSecondPerson(fact: string): string {
  for (const [pattern, replacement] of SECOND_PERSON) {
    if (pattern.test(fact)) return fact.replace(pattern, replacement);
  }
  const verb = /^the user\s+(\S+)/i.exec(fact);
  if (verb) return `you ${baseVerb(verb[1])}${fact.slice(verb[0].length)}`;
  return fact;
}
