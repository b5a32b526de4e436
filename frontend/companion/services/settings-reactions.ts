import type { HostApi, MavoRepository, Settings } from "../../core";
import type { ChatController } from "../chat/controller";
import type { Roamer } from "../roam";
import { applyWindowSettings } from "../window/window-settings";
import type { ClickThroughControl } from "../window/click-through";
import { registerShortcuts, type ShortcutTargets } from "../window/shortcuts";
import { syncTrayMarks, trayMarksChanged } from "../window/tray-marks";
import { reportFailure } from "../view/report-failure";
import { warmUpVoice } from "./voice-warmup";

export interface ReactionTargets {
  host: HostApi;
  repo: MavoRepository | null;
  controller: ChatController;
  clickThrough: ClickThroughControl;
  roamer: Pick<Roamer, "activity">;
  shortcuts: ShortcutTargets;
}

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);
// The permission log only dates the Permissions page's "last changed": a write it missed goes to the diagnostics.
const logPermission = (error: unknown) => console.error("The permission log was not written", error);

/**
 * Follows later settings changes, each compared with the value seen before. A
 * change the window or the tray refuses is said in the bubble and kept in the
 * diagnostics, as the toolbar's buttons do.
 */
export function followSettings(targets: ReactionTargets): () => void {
  const { host, controller } = targets;
  const report = (what: string) => reportFailure(what, (text) => controller.notify(text));
  let previous = host.settings.get();
  return host.settings.subscribe((next: Settings) => {
    const before = previous;
    previous = next;
    const v0 = before.voice;
    const v1 = next.voice;
    if (v0.ttsEnabled !== v1.ttsEnabled || v0.muted !== v1.muted || v0.ttsEngine !== v1.ttsEngine || v0.voiceName !== v1.voiceName) {
      // Muted or turned off from anywhere, she goes quiet at once, not after the reply.
      const silenced = (!v0.muted && v1.muted) || (v0.ttsEnabled && !v1.ttsEnabled) || v1.ttsEngine === "off";
      if (silenced || v0.ttsEngine !== v1.ttsEngine) controller.stopSpeech();
      void warmUpVoice(controller.tts, next);
    }
    if (!same(before.shortcuts, next.shortcuts)) void registerShortcuts(host, next, targets.shortcuts);
    const c0 = before.companion;
    const c1 = next.companion;
    if (c0.alwaysOnTop !== c1.alwaysOnTop || c0.compact !== c1.compact || c0.scale !== c1.scale) {
      void applyWindowSettings(host, next, report);
    }
    if (!before.onboardingComplete && next.onboardingComplete) void host.window.show("companion").catch(report("show Mavo"));
    if (c1.clickThrough !== targets.clickThrough.get()) void targets.clickThrough.set(c1.clickThrough).catch(report("change click-through"));
    if (!same(c0.idle, c1.idle) || c0.animation !== c1.animation) targets.roamer.activity();
    if (targets.repo && before.screen.enabled !== next.screen.enabled) {
      void targets.repo.recordPermission("screen_capture", next.screen.enabled).catch(logPermission);
    }
    if (targets.repo && before.awareness.enabled !== next.awareness.enabled) {
      void targets.repo.recordPermission("desktop_awareness", next.awareness.enabled).catch(logPermission);
    }
    if (trayMarksChanged(before, next)) void syncTrayMarks(host, next).catch(report("update the tray's marks"));
  });
}
