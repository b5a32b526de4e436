import { INITIAL_CHAT_STATE } from "../../core";
import type { ChatCommand } from "./commands";
import type { ChatController } from "./controller";

export function searchUrl(query: string): string {
  return `https://www.google.com/search?q=${encodeURIComponent(query)}`;
}

const failure = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** Dispatches a command from either window. */
export async function handleCommand(c: ChatController, command: ChatCommand): Promise<void> {
  switch (command.type) {
    case "send":
      return c.send(command.text, command.image ?? null);
    case "open-urls":
      for (const url of command.urls.slice(0, 5)) {
        try {
          await c.host.openUrl(url);
        } catch (error) {
          c.notify(`Couldn't open ${url}: ${failure(error)}`);
        }
      }
      return;
    case "open-search":
      try {
        await c.host.openUrl(searchUrl(command.query));
      } catch (error) {
        c.notify(`Couldn't open the browser: ${failure(error)}`);
      }
      return;
    case "cancel":
      await c.interrupt();
      c.set({ mood: "idle", notice: "Stopped." }, true);
      return;
    case "new":
      // A running turn is ended first, so nothing of it lands in the new conversation.
      await c.interrupt();
      c.engine.newConversation();
      c.tts.stop();
      c.set({ ...INITIAL_CHAT_STATE, confirm: c.confirmations.shown() }, true);
      return;
    case "load": {
      await c.interrupt();
      const history = await c.engine.loadConversation(command.id);
      c.set(
        {
          messages: history.map(({ role, content }) => ({ role, content })),
          conversationId: command.id,
          error: null,
          streaming: "",
        },
        true,
      );
      return;
    }
    case "confirm":
      c.confirmations.answer(command.id, command.ok);
      return;
    case "stop-speaking":
      c.tts.stop();
      c.set({ speaking: false, mood: "idle" }, true);
      return;
    case "retry": {
      const input = c.lastInput;
      if (!input || c.engine.busy) return;
      const messages = c.state.messages;
      if (messages[messages.length - 1]?.role === "user") c.set({ messages: messages.slice(0, -1) });
      return c.send(input.text, input.image);
    }
    case "request-state":
      c.broadcastNow();
      return;
    case "reminder": {
      const shown = c.state.reminder;
      c.set(
        { reminder: null, notice: command.action === "snooze" ? `Snoozed “${shown?.text ?? ""}”.` : "" },
        true,
      );
      await c.onReminderAction?.(command.id, command.action);
      return;
    }
    case "invoke":
      c.invoke({ greet: true });
      return;
  }
}
