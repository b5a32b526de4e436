// Turns answered without the model: remember and forget commands, reminders,
// recaps from stored data and quick intents.
import { describeSave, findForgetTarget, parseForgetRequest, parseRememberRequest, saveExplicitMemory } from "../data/memory-rules";
import { parseReminder, type ParsedReminder } from "../data/reminders";
import type { MavoRepository } from "../data/repository";
import type { Settings } from "../settings/settings";
import type { ActionRequest } from "./action-tags";
import type { Expression } from "./expressions";
import { isWholeDismissal } from "./dismissal";
import { detectIntent } from "./intents";
import { answerFromData, buildRecapEvidence, detectRecap, noHistoryReply, recapInstruction } from "./recaps";
import { pagePath } from "../pages";
import { permissionLabel } from "./tools";

export type DirectKind = "memory" | "recap" | "clarify" | "action";

export type Route =
  | { type: "answer"; kind: Exclude<DirectKind, "action">; text: string; expression: Expression }
  | { type: "actions"; actions: ActionRequest[] }
  | { type: "model"; recapNote: string | null };

/** A reminder request waiting for its next message: the time for a text, or the text for a time. */
export type PendingReminder = { missing: "time"; text: string } | { missing: "text"; request: string };

export interface RouteInput {
  text: string;
  settings: Settings;
  repo: MavoRepository | null;
  conversationId: number | null;
  now: number;
  /** The reminder request still waiting for its time or its text, taken by this turn. */
  pendingReminder: PendingReminder | null;
  /** The stored copy of this very message, which is no history to recap. */
  userMessageId?: number | null;
}

export interface RouteOutcome {
  route: Route;
  /** The reminder request that now waits for its time or its text, if any. */
  pendingReminder: PendingReminder | null;
}

const REMINDER_WORD = /\b(?:remind|reminder)\b/i;

/** The words that make a turn a reminder request, answered without the model. */
export function mentionsReminder(text: string): boolean {
  return REMINDER_WORD.test(text);
}
// Shorter targets are dismissals ("forget it"), not memories to delete.
const MIN_FORGET_TARGET = 3;

const answer = (kind: Exclude<DirectKind, "action">, text: string, expression: Expression): Route => ({
  type: "answer",
  kind,
  text,
  expression,
});

function reminderAction(parsed: Extract<ParsedReminder, { kind: "time" | "app" }>): Route {
  const args: Record<string, unknown> =
    parsed.kind === "time"
      ? { text: parsed.text, at: new Date(parsed.dueAt).toISOString(), ...(parsed.recurrence ? { recurrence: parsed.recurrence } : {}) }
      : { text: parsed.text, trigger_app: parsed.app, app_label: parsed.appLabel };
  return { type: "actions", actions: [{ tool: "create_reminder", args }] };
}

export async function routeTurn(input: RouteInput): Promise<RouteOutcome> {
  const { text, settings, repo, now } = input;
  const done = (route: Route, pendingReminder: PendingReminder | null = null): RouteOutcome => ({ route, pendingReminder });

  const pending = input.pendingReminder;
  const dismissed = () => done(answer("clarify", "Okay, I won't set that reminder.", "idle"));
  const dismisses = pending !== null && isWholeDismissal(text, settings.personality.name);
  if (pending?.missing === "time") {
    const parsed = parseReminder(`remind me ${text} to ${pending.text}`, now);
    if (parsed?.kind === "time") return done(reminderAction(parsed));
    if (dismisses) return dismissed();
  }
  // The answer to "what should I remind you about?" is the reminder's text, even
  // one that begins like a dismissal, unless it is a whole dismissal or a
  // reminder request of its own.
  if (pending?.missing === "text") {
    if (dismisses) return dismissed();
    if (!mentionsReminder(text)) {
      const parsed = parseReminder(`${pending.request.trim()} ${text.trim()}`, now);
      if (parsed?.kind === "time") return done(reminderAction(parsed));
    }
  }

  const fact = parseRememberRequest(text);
  if (fact !== null && repo) {
    const result = await saveExplicitMemory(repo, fact, {
      enabled: settings.memory.enabled,
      conversationId: input.conversationId,
    });
    const happy = result.status === "saved" || result.status === "updated";
    return done(answer("memory", describeSave(result), happy ? "happy" : "idle"));
  }

  const target = parseForgetRequest(text);
  if (target !== null && target.length >= MIN_FORGET_TARGET && repo) {
    const found = await findForgetTarget(repo, target);
    if (found) {
      await repo.deleteMemory(found.id);
      return done(answer("memory", `Done, I've forgotten “${found.content}”.`, "idle"));
    }
    return done(answer("memory", `I couldn't find a saved memory about “${target}”.`, "confused"));
  }

  const recap = repo ? detectRecap(text, now) : null;
  if (recap && repo) {
    const direct = await answerFromData(repo, recap, now);
    if (direct !== null) return done(answer("recap", direct, "happy"));
    const evidence = await buildRecapEvidence(repo, recap, now, input.userMessageId ?? null);
    if (evidence) return done({ type: "model", recapNote: recapInstruction(evidence) });
    return done(answer("recap", noHistoryReply(recap), "idle"));
  }

  const granted = settings.tools.granted;
  if (mentionsReminder(text)) {
    if (!granted.includes("reminders")) {
      return done(
        answer("clarify", `I can set reminders once you allow it in ${pagePath("actions", permissionLabel("reminders"))}.`, "idle"),
      );
    }
    const parsed = parseReminder(text, now);
    if (parsed?.kind === "time" || parsed?.kind === "app") return done(reminderAction(parsed));
    if (parsed?.kind === "needs") {
      if (parsed.missing === "time" && parsed.text) {
        return done(answer("clarify", `Sure. When should I remind you to ${parsed.text}?`, "curious"), {
          missing: "time",
          text: parsed.text,
        });
      }
      if (parsed.missing === "text" && parsed.timed) {
        return done(answer("clarify", "Sure. What should I remind you about?", "curious"), { missing: "text", request: text });
      }
      return done(answer("clarify", "What should I remind you about, and when?", "curious"));
    }
  }

  // Reminder phrases were the reminder parser's above.
  const intent = detectIntent(
    text,
    granted.filter((group) => group !== "reminders"),
  );
  if (intent) return done({ type: "actions", actions: [intent] });
  return done({ type: "model", recapNote: null });
}
