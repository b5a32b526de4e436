// Check-ins, desktop awareness and the screen worker as the companion's
// start-up builds them, and the settings changes each of them follows.
import { EVENTS, logDiagnostic, SummaryWorker, type HostApi, type MavoRepository, type Settings } from "../../core";
import { AwarenessService, ProactiveScheduler, ScreenWorker } from "../awareness";
import type { ChatCommand } from "../chat/commands";
import type { ChatController } from "../chat/controller";
import { fireReminder } from "../reminders";
import type { Life } from "./life-wiring";
import type { AwarenessView, AwarenessViewState, ScreenWorkerView } from "./types";

const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** Check-ins: spoken by the controller unless the companion sleeps. */
export function createProactive(host: HostApi, controller: ChatController, asleep: () => boolean): ProactiveScheduler {
  return new ProactiveScheduler({
    getSettings: () => host.settings.get(),
    isFullscreenBusy: () => host.system.fullscreenBusy(),
    checkIn: (line) => {
      if (!asleep()) controller.say(line);
    },
  });
}

export interface AwarenessParts {
  awareness: AwarenessService;
  screenWorker: ScreenWorker;
  /** The shapes the companion's view reads. */
  awarenessView: AwarenessView;
  screenView: ScreenWorkerView;
  /** Both pause while the companion sleeps. */
  suspend(on: boolean): Promise<void>;
}

/** Awareness and the screen worker, started; the controller's work context comes from awareness. */
export async function startAwareness(
  host: HostApi,
  repo: MavoRepository | null,
  controller: ChatController,
  proactive: ProactiveScheduler,
  asleep: () => boolean,
): Promise<AwarenessParts> {
  const awareness = new AwarenessService(host, repo, {
    fireAppReminder: (id, text) =>
      void fireReminder({ host, showReminder: (notice) => controller.showReminder(notice) }, { id, text, recurring: true }).catch(
        (error: unknown) => logDiagnostic("reminders", `app reminder: ${message(error)}`),
      ),
    hint: (text) => {
      if (asleep()) return;
      proactive.noteProactive();
      controller.say(text);
    },
    proactiveState: () => proactive.state,
  });
  controller.readWorkContextFrom(() => awareness.context);
  // Without an X11 session the host says so in one sentence; the rest of the companion runs on.
  await awareness.apply(host.settings.get()).catch((error: unknown) => logDiagnostic("awareness", message(error)));
  const screenWorker = new ScreenWorker(host, repo, awareness);
  screenWorker.apply();
  const suspend = async (on: boolean) => {
    await awareness.setSuspended(on);
    screenWorker.setSuspended(on);
  };
  return { awareness, screenWorker, awarenessView: viewOf(host, awareness), screenView: screenWorker, suspend };
}

function viewOf(host: HostApi, awareness: AwarenessService): AwarenessView {
  return {
    subscribe(listener) {
      const tell = () => {
        const context = awareness.context;
        const state: AwarenessViewState = {
          active: awareness.isActive,
          // A pause left over from before awareness was turned off pauses nothing.
          paused: host.settings.get().awareness.enabled && host.settings.get().awareness.paused,
          appName: context?.app?.name ?? null,
          excluded: context?.excluded ?? false,
        };
        listener(state);
      };
      const stopService = awareness.subscribe(tell);
      const stopSettings = host.settings.subscribe(tell);
      return () => {
        stopService();
        stopSettings();
      };
    },
  };
}

export type Awareness = AwarenessParts & { proactive: ProactiveScheduler };

/** Check-ins, desktop awareness, the screen worker and the summaries; all rest while the companion sleeps. */
export async function startAwarenessAndCheckIns(
  host: HostApi,
  repo: MavoRepository | null,
  controller: ChatController,
  life: Life,
  settings: Settings,
): Promise<Awareness> {
  const proactive = createProactive(host, controller, life.asleep);
  await host.events.listen<ChatCommand>(EVENTS.command, (command) => {
    if (command.type === "send") proactive.noteUserActivity();
  });
  controller.on("userActivity", () => proactive.noteUserActivity());
  proactive.reschedule();

  const aware = await startAwareness(host, repo, controller, proactive, life.asleep);
  life.pauseWhileAsleep(aware.suspend);
  if (repo) {
    await recordAwarenessIfChanged(repo, settings.awareness.enabled).catch((error: unknown) =>
      logDiagnostic("awareness", `The awareness permission was not recorded: ${message(error)}`),
    );
    new SummaryWorker(host, repo, () => controller.state.busy || life.sleep.asleep).start();
  }
  return { ...aware, proactive };
}

/**
 * At start the record says when awareness was last switched: a start that
 * finds it as recorded (none recorded counts as off, its default) writes
 * nothing, so the page's "last changed" is never just the last start.
 */
async function recordAwarenessIfChanged(repo: MavoRepository, enabled: boolean): Promise<void> {
  const recorded = (await repo.listPermissions()).find((p) => p.permission === "desktop_awareness");
  if ((recorded?.granted ?? false) !== enabled) await repo.recordPermission("desktop_awareness", enabled);
}

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/** Re-applies awareness, the screen worker and the check-in plan when their settings change. */
export function followAwarenessSettings(host: HostApi, parts: AwarenessParts, proactive: ProactiveScheduler): () => void {
  let previous: Settings = host.settings.get();
  return host.settings.subscribe((next) => {
    const before = previous;
    previous = next;
    const awarenessChanged = !same(before.awareness, next.awareness);
    if (awarenessChanged || before.proactive.mode !== next.proactive.mode) {
      void parts.awareness.apply(next).catch((error: unknown) => logDiagnostic("awareness", message(error)));
    }
    if (awarenessChanged || !same(before.screen, next.screen) || before.ai.visionModel !== next.ai.visionModel) {
      parts.screenWorker.apply();
    }
    if (!same(before.proactive, next.proactive)) proactive.reschedule();
  });
}
