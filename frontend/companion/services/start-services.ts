import {
  ensureOllamaRunning,
  EVENTS,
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
import { SILENT_ROUTER, type SpeechRouter } from "../chat/speech";
import { ClickThroughControl } from "../window/click-through";
import { registerShortcuts } from "../window/shortcuts";
import { saveWindowMoves } from "../window/position-saver";
import { applyWindowSettings } from "../window/window-settings";
import { followSettings } from "./settings-reactions";
import { tellStartupNotices } from "./startup-notice";
import type { CompanionServices, RoamService } from "./types";
import { warmUpVoice } from "./voice-warmup";

const YEAR_MS = 365 * 86_400_000;
const ignore = () => undefined;

async function openRepository(host: HostApi, failure: { error?: unknown }): Promise<MavoRepository | null> {
  try {
    const repo = new MavoRepository(await host.openDb());
    await repo.migrate();
    const settings = host.settings.get();
    await repo.applyRetention(settings.memory.retentionDays);
    await repo.clearSearches(settings.search.historyDays);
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

/** Builds every live service of the program, in order, and shows the companion. */
export async function startServices(host: HostApi, tts: SpeechRouter = SILENT_ROUTER): Promise<CompanionServices> {
  const database: { error?: unknown } = {};
  const repo = await openRepository(host, database);

  const controller = new ChatController(host, repo, tts);
  await controller.refreshKeyStatus();
  await controller.restoreRecent().catch(ignore);

  const settings = host.settings.get();
  if (settings.onboardingComplete && settings.ai.provider === "ollama") {
    const baseUrl = settings.ai.providers.ollama.baseUrl || OLLAMA_DEFAULT_URL;
    ensureOllamaRunning(host, new OllamaProvider(host.transport, baseUrl), baseUrl).then(
      (status) => logDiagnostic("ollama", `startup: ${status}`),
      ignore,
    );
  }

  await host.events.listen<ChatCommand>(EVENTS.command, (command) => {
    void controller.handle(command).catch((error: unknown) => console.error("chat command", error));
  });
  await host.events.listen(KEYS_CHANGED_EVENT, () => void controller.refreshKeyStatus());

  const roam = createRoamService();

  const body = new BodyStateService();
  controller.onBodyCommand = createBodyCommandHandler({ body, roamer: () => roam.roamer });
  standWhenWalking(body, (listener) => roam.subscribe(listener));

  if (repo) {
    await repo.recordPermission("desktop_awareness", settings.awareness.enabled).catch(ignore);
    new SummaryWorker(host, repo, () => controller.state.busy).start();
  }

  const clickThrough = new ClickThroughControl(host);
  await clickThrough.listen();
  liftClickThroughForConfirmations(controller, clickThrough);

  await host.events.listen(EVENTS.trayAwareness, () =>
    void host.settings
      .update((draft) => {
        draft.awareness.paused = !draft.awareness.paused;
      })
      .catch(ignore),
  );
  await host.events.listen(EVENTS.trayPause, () =>
    void host.settings
      .update((draft) => {
        draft.proactive.pausedUntil = draft.proactive.pausedUntil !== null ? null : Date.now() + YEAR_MS;
      })
      .catch(ignore),
  );

  await applyWindowSettings(host, settings);
  const position = settings.companion.position;
  if (position) await host.window.setPosition(position.x, position.y).catch(ignore);
  await saveWindowMoves(host, () => roam.roamer?.autonomous === true).catch(ignore);

  if (settings.companion.clickThrough) await clickThrough.set(true).catch(ignore);

  const shortcutTargets = { controller, voice: null, clickThrough, sleep: null };
  await registerShortcuts(host, host.settings.get(), shortcutTargets);

  if (!host.settings.get().sleep.asleep) void warmUpVoice(tts, host.settings.get());

  followSettings({ host, repo, controller, clickThrough, roamer: roam.roamer, shortcuts: shortcutTargets });

  await host.window.syncTray(host.settings.get().proactive.pausedUntil !== null).catch(ignore);

  if (host.settings.get().onboardingComplete) {
    await host.window.show("companion").catch(ignore);
    tellStartupNotices(controller, startupNotices(host, database.error));
  } else {
    // On a first run the panel is the first window the user sees: it tells them.
    await host.window.openPanel("onboarding").catch(ignore);
  }

  return {
    host,
    repo,
    controller,
    tts,
    voice: null,
    handsFree: null,
    awareness: null,
    screenWorker: null,
    reminders: null,
    roam,
    body,
    proactive: null,
    clickThrough,
    sleep: null,
  };
}
