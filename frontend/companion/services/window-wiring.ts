// The window, the tray and the keyboard as the companion's start sets them up,
// with the settings changes each of them follows.
import { CHECK_IN_PAUSE_MS, checkInsPaused, clearExpiredPause, EVENTS, type ChatState, type HostApi, type MavoRepository, type Settings } from "../../core";
import type { ChatController } from "../chat/controller";
import type { SpeechRouter } from "../chat/speech";
import { ClickThroughControl } from "../window/click-through";
import { placeWindow } from "../window/early-show";
import { saveWindowMoves } from "../window/position-saver";
import { registerShortcuts } from "../window/shortcuts";
import { syncTrayMarks } from "../window/tray-marks";
import { reportFailure } from "../view/report-failure";
import { followAwarenessSettings, type Awareness } from "./awareness-wiring";
import type { Life } from "./life-wiring";
import { followListeningSettings, type Listening } from "./listening";
import { followSettings } from "./settings-reactions";
import { warmUpVoice } from "./voice-warmup";

const ignore = () => undefined;

/** Lifts click-through while a confirmation waits, and puts it back once it is answered. */
function liftClickThroughForConfirmations(controller: ChatController, clickThrough: ClickThroughControl): void {
  let lifted = false;
  const notify = (text: string) => controller.notify(text);
  controller.subscribe((state: ChatState) => {
    if (state.confirm && clickThrough.get() && !lifted) {
      lifted = true;
      // Left on, the question's buttons would take no click.
      void clickThrough.set(false).catch(reportFailure("turn click-through off to let you answer", notify));
    } else if (!state.confirm && lifted) {
      lifted = false;
      void clickThrough.set(true).catch(reportFailure("turn click-through back on", notify));
    }
  });
}

export interface WindowNeeds {
  controller: ChatController;
  tts: SpeechRouter;
  repo: MavoRepository | null;
  listening: Listening;
  life: Life;
  aware: Awareness;
  placed?: Promise<boolean>;
}

/** The window's place and click-through, the tray's items, the shortcuts and the settings each follows. */
export async function startWindowAndTray(host: HostApi, settings: Settings, needs: WindowNeeds): Promise<ClickThroughControl> {
  const { controller, tts, repo, listening, life, aware } = needs;
  // The tray, the window's own moves and the timers have no place to say a
  // refused change; the bubble does.
  const notify = (text: string) => controller.notify(text);
  const clickThrough = new ClickThroughControl(host, notify);
  await clickThrough.listen();
  liftClickThroughForConfirmations(controller, clickThrough);

  // The tray item is always there; while awareness is off there is nothing to pause.
  await host.events.listen(EVENTS.trayAwareness, () => {
    const { awareness } = host.settings.get();
    if (!awareness.enabled) return;
    void host.settings
      .update((draft) => {
        if (draft.awareness.enabled) draft.awareness.paused = !draft.awareness.paused;
      })
      .catch(reportFailure(awareness.paused ? "resume desktop awareness" : "pause desktop awareness", notify));
  });
  await host.events.listen(EVENTS.trayPause, () => {
    const paused = checkInsPaused(host.settings.get().proactive.pausedUntil);
    void host.settings
      .update((draft) => {
        draft.proactive.pausedUntil = checkInsPaused(draft.proactive.pausedUntil) ? null : Date.now() + CHECK_IN_PAUSE_MS;
      })
      .catch(reportFailure(paused ? "resume check-ins" : "pause check-ins", notify));
  });

  // Placed again only when the page's start did not: a drag made since must stay.
  if (!(await (needs.placed ?? Promise.resolve(false)).catch(() => false))) await placeWindow(host, settings);
  await saveWindowMoves(host, () => life.roamer.autonomous, notify).catch(ignore);

  if (settings.companion.clickThrough) await clickThrough.set(true).catch(ignore);

  const shortcutTargets = { controller, voice: listening.pushToTalk, clickThrough, sleep: life.sleep };
  await registerShortcuts(host, host.settings.get(), shortcutTargets);

  if (!host.settings.get().sleep.asleep) void warmUpVoice(tts, host.settings.get());

  followSettings({ host, repo, controller, clickThrough, roamer: life.roamer, shortcuts: shortcutTargets });
  followAwarenessSettings(host, aware, aware.proactive);
  followListeningSettings(host, listening.handsFree, () => life.sleep.asleep);

  clearExpiredPause(host, reportFailure("end the check-in pause", notify));
  await syncTrayMarks(host, host.settings.get()).catch(ignore);
  return clickThrough;
}
