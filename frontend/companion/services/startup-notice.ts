import type { ChatController } from "../chat/controller";

/** Tells the user, once, in the companion's bubble what went wrong at the start. */
export function tellStartupNotices(controller: Pick<ChatController, "notify">, notices: readonly string[]): void {
  if (notices.length > 0) controller.notify(notices.join(" "));
}
