import {
  databaseNotice,
  ensureOllamaRunning,
  EVENTS,
  followMemoryChanges,
  KEYS_CHANGED_EVENT,
  logDiagnostic,
  logNote,
  MavoRepository,
  nameDesktopEntries,
  OLLAMA_DEFAULT_URL,
  OllamaProvider,
  startupNotices,
  type OllamaStartState,
  type HostApi,
  type Settings,
} from "../../core";
import type { ChatCommand } from "../chat/commands";
import { ChatController } from "../chat/controller";
import type { SpeechRouter } from "../chat/speech";
import { fireReminder, ReminderScheduler } from "../reminders";
import { VISIBILITY_EVENT } from "../view/bind-avatar";
import { startAwarenessAndCheckIns } from "./awareness-wiring";
import { startLife, type Life } from "./life-wiring";
import { createListening } from "./listening";
import { createSpeechOutput, SPEECH_TEXT } from "./speech-output";
import { tellStartupNotices } from "./startup-notice";
import type { CompanionServices } from "./types";
import { startWindowAndTray } from "./window-wiring";

const ignore = () => undefined;

/** What the companion says after the host reloaded it because its web process ended. */
export const RESTARTED_LINE = "Sorry, part of me crashed, so I restarted. I'm back.";

export interface StartOptions {
  /** Whether the page placed the window itself before the services (see `showWhenDrawn`). */
  placed?: Promise<boolean>;
  /** Whether the user hid her since the page started (see `watchUserHide`): the start then leaves her hidden. */
  hiddenByUser?: () => boolean;
  /** Whether the user dragged her since the page started (see `watchUserDrags`): she is not placed again, and her place is stored. */
  draggedByUser?: () => boolean;
}

/** Builds every live service of the program, stage by stage, and shows the companion. */
export async function startServices(host: HostApi, given?: SpeechRouter, start: StartOptions = {}): Promise<CompanionServices> {
  const storage = await startStorage(host);
  // Before any prompt lists them: apps an earlier version named by their files.
  await nameDesktopEntries(host);
  const chat = await startChat(host, storage.repo, given);
  // The settings as the start found them; a stage reads them again where a change made since counts.
  const settings = host.settings.get();
  const listening = createListening(host, chat.controller);
  const life = startLife(host, chat.controller, chat.tts, listening.handsFree);
  const reminders = await startReminders(host, storage.repo, chat.controller);
  const aware = await startAwarenessAndCheckIns(host, storage.repo, chat.controller, life, settings);
  await resumeSleep(life, settings);
  const clickThrough = await startWindowAndTray(host, settings, {
    ...chat,
    repo: storage.repo,
    listening,
    life,
    aware,
    placed: start.placed,
    draggedByUser: start.draggedByUser,
  });
  await showCompanion(host, chat.controller, storage.error, life, start.hiddenByUser ?? (() => false));

  return {
    host,
    repo: storage.repo,
    databaseProblem: storage.error === undefined ? null : databaseNotice(storage.error),
    controller: chat.controller,
    tts: chat.tts,
    voice: listening.pushToTalk,
    handsFree: listening.handsFree,
    awareness: aware.awarenessView,
    screenWorker: aware.screenView,
    reminders,
    roam: life.roam,
    body: life.body,
    proactive: aware.proactive,
    clickThrough,
    sleep: life.sleep,
  };
}

/** The database, migrated and trimmed; null with the error when it could not be opened. */
async function startStorage(host: HostApi): Promise<{ repo: MavoRepository | null; error?: unknown }> {
  try {
    const repo = new MavoRepository(await host.openDb());
    await repo.migrate();
    const settings = host.settings.get();
    await repo.applyRetention(settings.memory.retentionDays);
    await repo.clearSearches(settings.search.historyDays);
    await followMemoryChanges(host.events, repo);
    return { repo };
  } catch (error) {
    console.error("Memory database unavailable", error);
    return { repo: null, error };
  }
}

interface Chat {
  controller: ChatController;
  tts: SpeechRouter;
}

/** The conversation: its voice, its controller and the commands both windows send it. */
/** A server found or started is a note; one that could not be had is a fault. */
export function logOllamaStart(status: OllamaStartState): void {
  const log = status === "not_installed" || status === "no_response" ? logDiagnostic : logNote;
  log("ollama", `startup: ${status}`);
}

async function startChat(host: HostApi, repo: MavoRepository | null, given?: SpeechRouter): Promise<Chat> {
  const speech = given ? null : createSpeechOutput(host, () => host.settings.get());
  const tts = given ?? speech!.router;
  const controller = new ChatController(host, repo, tts, { speechText: SPEECH_TEXT });
  speech?.sendNoticesTo((text) => controller.notify(text));
  // Not awaited: the keyring may be slow to answer, and until it has, a
  // provider counts as keyed (the host attaches a key only where one is stored).
  void controller.refreshKeyStatus().catch((error: unknown) => console.error("key status", error));
  await controller.restoreRecent().catch(ignore);

  const settings = host.settings.get();
  if (settings.onboardingComplete && settings.ai.provider === "ollama") {
    const baseUrl = settings.ai.providers.ollama.baseUrl || OLLAMA_DEFAULT_URL;
    ensureOllamaRunning(host, new OllamaProvider(host.transport, baseUrl), baseUrl).then(
      logOllamaStart,
      ignore,
    );
  }

  await host.events.listen<ChatCommand>(EVENTS.command, (command) => {
    void controller.handle(command).catch((error: unknown) => console.error("chat command", error));
  });
  await host.events.listen(KEYS_CHANGED_EVENT, () => void controller.refreshKeyStatus());
  return { controller, tts };
}

/** Reminders live in the database: without one there are none. */
async function startReminders(host: HostApi, repo: MavoRepository | null, controller: ChatController): Promise<ReminderScheduler | null> {
  if (!repo) return null;
  const scheduler = new ReminderScheduler(repo, (reminder) =>
    fireReminder(
      { host, showReminder: (notice) => controller.showReminder(notice) },
      { id: reminder.id, text: reminder.text, recurring: reminder.recurrence !== null },
    ),
  );
  await scheduler.reschedule().catch(ignore);
  await host.events.listen<string>(EVENTS.dataChanged, (key) => {
    if (key === "reminders") void scheduler.reschedule();
  });
  await host.events.listen<boolean>(VISIBILITY_EVENT, (visible) => {
    if (visible) void scheduler.reschedule();
  });
  controller.on("reminderAction", async (id, action) => {
    if (action === "snooze") await scheduler.snooze(id, host.settings.get().reminders.snoozeMinutes);
    else if (action === "done") await scheduler.complete(id);
    else await scheduler.dismiss(id);
    controller.emitData("reminders");
  });
  return scheduler;
}

/** Asleep as it was left, or as the settings ask at each start. */
async function resumeSleep(life: Life, settings: Settings): Promise<void> {
  const { sleep } = settings;
  if (sleep.asleep || sleep.startAsleep) await life.sleep.sleep("startup").catch(ignore);
}


/** Onboarded, the companion shows and tells its notices; on a first run the panel opens instead. */
async function showCompanion(
  host: HostApi,
  controller: ChatController,
  databaseError: unknown,
  life: Life,
  hiddenByUser: () => boolean,
): Promise<void> {
  if (host.settings.get().onboardingComplete) {
    // A window the host would not show has no place of hers yet: she stays until it is shown.
    // One the user hid meanwhile stays hidden; her next show tells the roamer.
    const shown =
      !hiddenByUser() &&
      (await host.window.show("companion").then(
        () => true,
        () => false,
      ));
    if (shown) life.shown();
    tellStartupNotices(controller, startupNotices(host, databaseError));
    await host.events.listen(EVENTS.restarted, () => controller.say(RESTARTED_LINE));
  } else {
    // On a first run the panel is the first window the user sees: it tells them.
    await host.window.openPanel("onboarding").catch(ignore);
  }
}
