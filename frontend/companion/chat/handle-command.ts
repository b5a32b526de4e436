import { errorText, INITIAL_CHAT_STATE, logDiagnostic, type ChatState, type ConfirmRequest, type ReminderNotice } from "../../core";
import type { AttachedImage, ChatCommand, ReminderAction } from "./commands";

export function searchUrl(query: string): string {
  return `https://www.google.com/search?q=${encodeURIComponent(query)}`;
}

/** What the notice says after a reminder's button did its work. */
export function snoozedNotice(text: string, minutes: number): string {
  return `Snoozed “${text}” for ${minutes} ${minutes === 1 ? "minute" : "minutes"}.`;
}

/** What the notice says when a reminder's button could not do its work. */
export function reminderFailedNotice(action: ReminderAction, text: string, error: unknown): string {
  const what = action === "snooze" ? `snooze “${text}”` : action === "done" ? `mark “${text}” done` : `dismiss “${text}”`;
  return `Couldn't ${what}: ${errorText(error)}`;
}

/** What the commands of either window may do to the controller. */
export interface CommandTarget {
  readonly state: ChatState;
  send(text: string, image: AttachedImage | null): Promise<void>;
  /** Answers the failed turn's message again, or says why it can't; without a failed turn it sends the state again. */
  retry(): Promise<void>;
  interrupt(): Promise<void>;
  openUrl(url: string): Promise<void>;
  /** A forced change of the state. */
  update(patch: Partial<ChatState>): void;
  broadcastNow(): void;
  /** The engine forgets its history and conversation; speech stops. */
  forgetConversation(): void;
  loadConversation(id: number): Promise<{ role: "user" | "assistant"; content: string }[]>;
  answerConfirm(id: number, ok: boolean): void;
  shownConfirm(): ConfirmRequest | null;
  stopSpeech(): void;
  reminderAction(id: number, action: ReminderAction): Promise<unknown> | unknown;
  /** The reminder's card goes and the next fired one waiting takes its place; the one closed, if any. */
  closeReminder(id: number): ReminderNotice | null;
  /** How long a snooze lasts, as the settings say now. */
  readonly snoozeMinutes: number;
  invoke(options: { greet?: boolean }): void;
}

/** Dispatches a command from either window. */
export async function handleCommand(c: CommandTarget, command: ChatCommand): Promise<void> {
  switch (command.type) {
    case "send":
      return c.send(command.text, command.image ?? null);
    case "open-urls":
      for (const url of command.urls.slice(0, 5)) {
        try {
          await c.openUrl(url);
        } catch (error) {
          c.update({ notice: `Couldn't open ${url}: ${errorText(error)}` });
        }
      }
      return;
    case "open-search":
      try {
        await c.openUrl(searchUrl(command.query));
      } catch (error) {
        c.update({ notice: `Couldn't open the browser: ${errorText(error)}` });
      }
      return;
    case "cancel":
      await c.interrupt();
      c.update({ mood: "idle", notice: "Stopped." });
      return;
    case "new":
      // A running turn is ended first, so nothing of it lands in the new conversation.
      await c.interrupt();
      c.forgetConversation();
      // A question still waiting for its answer outlives the conversation.
      c.update({ ...INITIAL_CHAT_STATE, historyRead: true, confirm: c.shownConfirm(), reminder: c.state.reminder });
      return;
    case "load": {
      await c.interrupt();
      const history = await c.loadConversation(command.id);
      c.update({
        messages: history.map(({ role, content }) => ({ role, content })),
        conversationId: command.id,
        error: null,
        streaming: "",
      });
      return;
    }
    case "confirm":
      c.answerConfirm(command.id, command.ok);
      return;
    case "stop-speaking":
      c.stopSpeech();
      c.update({ speaking: false, mood: "idle" });
      return;
    case "retry":
      return c.retry();
    case "request-state":
      c.broadcastNow();
      return;
    case "reminder": {
      const text = c.closeReminder(command.id)?.text ?? "";
      // Told once the answer is carried out, so a failure is never reported as done.
      try {
        await c.reminderAction(command.id, command.action);
      } catch (error) {
        logDiagnostic("reminders", `${command.action} failed: ${errorText(error)}`);
        c.update({ notice: reminderFailedNotice(command.action, text, error) });
        return;
      }
      if (command.action === "snooze") c.update({ notice: snoozedNotice(text, c.snoozeMinutes) });
      return;
    }
    case "invoke":
      c.invoke({ greet: true });
      return;
  }
}
