import {
  CHECK_IN_PAUSE_MS,
  checkInsPaused,
  clearExpiredPause,
  databaseNotice,
  ensureOllamaRunning,
  EVENTS,
  followMemoryChanges,
  KEYS_CHANGED_EVENT,
  logDiagnostic,
  MavoRepository,
  OLLAMA_DEFAULT_URL,
  OllamaProvider,
  startupNotices,
  SummaryWorker,
  type ChatState,
  type HostApi,
} from "../../core";
import { BodyStateService, createBodyCommandHandler, standWhenWalking } from "../body";
import type { ChatCommand } from "../chat/commands";
import { ChatController } from "../chat/controller";
import type { SpeechRouter } from "../chat/speech";
import { fireReminder, ReminderScheduler } from "../reminders";
import { Roamer } from "../roam";
import { SleepController } from "../sleep";
import { VISIBILITY_EVENT } from "../view/bind-avatar";
import { ClickThroughControl } from "../window/click-through";
import { registerShortcuts } from "../window/shortcuts";
import { placeWindow } from "../window/early-show";
import { saveWindowMoves } from "../window/position-saver";
import { createProactive, followAwarenessSettings, startAwareness } from "./awareness-wiring";
import { createListening, followListeningSettings } from "./listening";
import { followSettings } from "./settings-reactions";
import { createSpeechOutput, SPEECH_TEXT } from "./speech-output";
import { tellStartupNotices } from "./startup-notice";
import type {
  AwarenessServiceLike,
  CompanionServices,
  HandsFreeService,
  ProactiveSchedulerLike,
  RoamService,
  ScreenWorkerLike,
} from "./types";
import { warmUpVoice } from "./voice-warmup";

const ignore = () => undefined;

/** What the companion says after the host reloaded it because its web process ended. */
export const RESTARTED_LINE = "Sorry, part of me crashed, so I restarted. I'm back.";

async function openRepository(host: HostApi, failure: { error?: unknown }): Promise<MavoRepository | null> {
  try {
    const repo = new MavoRepository(await host.openDb());
    await repo.migrate();
    const settings = host.settings.get();
    await repo.applyRetention(settings.memory.retentionDays);
    await repo.clearSearches(settings.search.historyDays);
    await followMemoryChanges(host.events, repo);
    return repo;
  } catch (error) {
    console.error("Memory database unavailable", error);
    failure.error = error;
    return null;
  }
}

/** Roaming listeners; the roamer itself joins when it exists. */
function createRoamService(): RoamService & { changed(state: string, direction: number): void } {
  const listeners = new Set<(state: string, direction: number) => void>();
  return {
    roamer: null,
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    changed(state, direction) {
      for (const listener of [...listeners]) listener(state, direction);
    },
  };
}

/** Services other areas build; read when used, so they may join after the start. */
interface LateServices {
  handsFree: HandsFreeService | null;
  awareness: AwarenessServiceLike | null;
  screenWorker: ScreenWorkerLike | null;
  proactive: ProactiveSchedulerLike | null;
}

/** Lifts click-through while a confirmation waits, and puts it back once it is answered. */
function liftClickThroughForConfirmations(controller: ChatController, clickThrough: ClickThroughControl): void {
  let lifted = false;
  controller.subscribe((state: ChatState) => {
    if (state.confirm && clickThrough.get() && !lifted) {
      lifted = true;
      void clickThrough.set(false).catch(ignore);
    } else if (!state.confirm && lifted) {
      lifted = false;
      void clickThrough.set(true).catch(ignore);
    }
  });
}

export interface StartOptions {
  /** Whether the page placed the window itself before the services (see `showWhenDrawn`). */
  placed?: Promise<boolean>;
}

/** Builds every live service of the program, in order, and shows the companion. */
export async function startServices(host: HostApi, given?: SpeechRouter, start: StartOptions = {}): Promise<CompanionServices> {
  const database: { error?: unknown } = {};
  const repo = await openRepository(host, database);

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
      (status) => logDiagnostic("ollama", `startup: ${status}`),
      ignore,
    );
  }

  let sleep: SleepController | null = null;
  const roam = createRoamService();
  const asleep = () => sleep?.asleep === true || roam.roamer?.state === "sleeping";
  const proactive = createProactive(host, controller, asleep);
  const listening = createListening(host, controller);

  await host.events.listen<ChatCommand>(EVENTS.command, (command) => {
    if (command.type === "send") proactive.noteUserActivity();
    void controller.handle(command).catch((error: unknown) => console.error("chat command", error));
  });
  await host.events.listen(KEYS_CHANGED_EVENT, () => void controller.refreshKeyStatus());

  const late: LateServices = { handsFree: listening.handsFree, awareness: null, screenWorker: null, proactive };

  const roamer = new Roamer({
    getSettings: () => host.settings.get(),
    getBounds: () => host.window.screenBounds().catch(() => null),
    getPosition: () => host.window.getPosition().catch(() => null),
    moveTo: (x, y) => host.window.setPosition(x, y).catch(ignore),
    fullscreenBusy: () => host.system.fullscreenBusy(),
    onChange: (state, direction) => {
      roam.changed(state, direction);
      // Lying down after its idle time puts the whole companion to sleep.
      if (state === "sleeping" && sleep && !sleep.asleep) sleep.sleep("idle").catch(ignore);
    },
  });
  roam.roamer = roamer;

  controller.onUserActivity = () => {
    late.proactive?.noteUserActivity();
    roamer.activity();
  };
  controller.onWakeCall = () => {
    roamer.wakeUp();
    sleep?.wake("message", { greet: false }).catch(ignore);
  };
  controller.subscribe((state) => {
    if (state.busy || state.confirm) roamer.activity();
  });
  roamer.start();
  proactive.reschedule();

  const body = new BodyStateService();
  controller.onBodyCommand = createBodyCommandHandler({ body, roamer: () => roam.roamer, sleep: () => sleep });
  standWhenWalking(body, (listener) => roam.subscribe(listener));

  let reminders: ReminderScheduler | null = null;
  if (repo) {
    const scheduler = new ReminderScheduler(repo, (reminder) =>
      fireReminder(
        { host, showReminder: (notice) => controller.showReminder(notice) },
        { id: reminder.id, text: reminder.text, recurring: reminder.recurrence !== null },
      ),
    );
    reminders = scheduler;
    await scheduler.reschedule().catch(ignore);
    await host.events.listen<string>(EVENTS.dataChanged, (key) => {
      if (key === "reminders") void scheduler.reschedule();
    });
    await host.events.listen<boolean>(VISIBILITY_EVENT, (visible) => {
      if (visible) void scheduler.reschedule();
    });
    controller.onReminderAction = async (id, action) => {
      if (action === "snooze") await scheduler.snooze(id, host.settings.get().reminders.snoozeMinutes);
      else if (action === "done") await scheduler.complete(id);
      else await scheduler.dismiss(id);
      controller.emitData("reminders");
    };
  }

  const aware = await startAwareness(host, repo, controller, proactive, asleep);
  late.awareness = aware.awarenessView;
  late.screenWorker = aware.screenView;
  if (repo) {
    await repo.recordPermission("desktop_awareness", settings.awareness.enabled).catch(ignore);
    new SummaryWorker(host, repo, () => controller.state.busy || sleep?.asleep === true).start();
  }

  const sleepController = new SleepController({
    host,
    interrupt: () => controller.interrupt(),
    say: (text) => controller.say(text),
    setMood: (mood) => controller.setMood(mood),
    send: (text) => controller.send(text),
    avatarSleep: () => roamer.sleepNow(),
    avatarWake: () => {
      roamer.wakeUp();
      // The stored flag still says asleep at this step; the voice is wanted now.
      const now = host.settings.get();
      void warmUpVoice(tts, { ...now, sleep: { ...now.sleep, asleep: false } });
    },
    suspendBackground: async (on) => {
      await late.awareness?.suspend?.(on);
      late.screenWorker?.suspend?.(on);
    },
    setMicMode: (mode) => late.handsFree?.setMode?.(mode),
    listenForCommand: () => late.handsFree?.listenForCommand?.(),
  });
  sleep = sleepController;
  // A failed step of sleeping or waking is in the diagnostics; the state it ends in is whole.
  listening.handsFree.onWakePhrase = (command) => void sleepController.wake("wake_phrase", { command }).catch(ignore);
  const feedActivity = () => {
    const state = controller.state;
    sleepController.activity({ listening: listening.handsFree.state.hearing, thinking: state.busy && !state.speaking, speaking: state.speaking });
  };
  controller.subscribe(feedActivity);
  let hearing = false;
  listening.handsFree.subscribe((state) => {
    if (state.hearing === hearing) return;
    hearing = state.hearing;
    feedActivity();
  });
  if (settings.sleep.asleep || settings.sleep.startAsleep) await sleepController.sleep("startup").catch(ignore);

  const clickThrough = new ClickThroughControl(host);
  await clickThrough.listen();
  liftClickThroughForConfirmations(controller, clickThrough);

  // The tray item is always there; while awareness is off there is nothing to pause.
  await host.events.listen(EVENTS.trayAwareness, () => {
    if (!host.settings.get().awareness.enabled) return;
    void host.settings
      .update((draft) => {
        if (draft.awareness.enabled) draft.awareness.paused = !draft.awareness.paused;
      })
      .catch(ignore);
  });
  await host.events.listen(EVENTS.trayPause, () =>
    void host.settings
      .update((draft) => {
        draft.proactive.pausedUntil = checkInsPaused(draft.proactive.pausedUntil) ? null : Date.now() + CHECK_IN_PAUSE_MS;
      })
      .catch(ignore),
  );

  // Placed again only when the page's start did not: a drag made since must stay.
  if (!(await (start.placed ?? Promise.resolve(false)).catch(() => false))) await placeWindow(host, settings);
  await saveWindowMoves(host, () => roam.roamer?.autonomous === true).catch(ignore);

  if (settings.companion.clickThrough) await clickThrough.set(true).catch(ignore);

  const shortcutTargets = { controller, voice: listening.pushToTalk, clickThrough, sleep: sleepController };
  await registerShortcuts(host, host.settings.get(), shortcutTargets);

  if (!host.settings.get().sleep.asleep) void warmUpVoice(tts, host.settings.get());

  followSettings({ host, repo, controller, clickThrough, roamer: () => roam.roamer, shortcuts: shortcutTargets });
  followAwarenessSettings(host, aware, proactive);
  followListeningSettings(host, listening.handsFree, () => sleepController.asleep);

  clearExpiredPause(host, ignore);
  await host.window.syncTray(checkInsPaused(host.settings.get().proactive.pausedUntil)).catch(ignore);

  if (host.settings.get().onboardingComplete) {
    await host.window.show("companion").catch(ignore);
    tellStartupNotices(controller, startupNotices(host, database.error));
    await host.events.listen(EVENTS.restarted, () => controller.say(RESTARTED_LINE));
  } else {
    // On a first run the panel is the first window the user sees: it tells them.
    await host.window.openPanel("onboarding").catch(ignore);
  }

  return {
    host,
    repo,
    databaseProblem: database.error === undefined ? null : databaseNotice(database.error),
    controller,
    tts,
    voice: listening.pushToTalk,
    handsFree: listening.handsFree,
    awareness: aware.awarenessView,
    screenWorker: aware.screenView,
    reminders,
    roam,
    body,
    proactive,
    clickThrough,
    sleep: sleepController,
  };
}
