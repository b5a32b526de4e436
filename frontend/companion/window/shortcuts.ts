import { errorText, logDiagnostic, type HostApi, type Settings } from "../../core";
import type { ClickThroughControl } from "./click-through";
import { VISIBILITY_EVENT } from "../view/bind-avatar";
import { reportFailure } from "../view/report-failure";

export type ShortcutKey =
  | "toggleCompanion"
  | "toggleClickThrough"
  | "openChat"
  | "pushToTalk"
  | "callMavo"
  | "toggleSleep"
  | "understandScreen";

export const SHORTCUT_ORDER: readonly ShortcutKey[] = [
  "toggleCompanion",
  "toggleClickThrough",
  "openChat",
  "pushToTalk",
  "callMavo",
  "toggleSleep",
  "understandScreen",
];

export interface ShortcutTargets {
  controller: { invoke(options?: { greet?: boolean }): void; notify(text: string): void };
  voice: { toggle(): unknown } | null;
  clickThrough: Pick<ClickThroughControl, "get" | "set">;
  sleep: { readonly asleep: boolean; wake(source: string): Promise<unknown>; toggle(source: string): Promise<unknown> } | null;
}

/** Re-registers the seven global shortcuts as a whole; one that is taken never blocks the others. */
export async function registerShortcuts(host: HostApi, settings: Settings, targets: ShortcutTargets): Promise<void> {
  // The page's own flag: only the two visibility shortcuts change it.
  let visible = true;
  // A shortcut has no button to show its failure by: the bubble says it, and the diagnostics keep it.
  const report = (what: string) => reportFailure(what, (text) => targets.controller.notify(text));
  const showCompanion = () => {
    void host.window.show("companion").catch(report("show Mavo"));
    void host.events.emit(VISIBILITY_EVENT, true).catch(report("show Mavo"));
  };
  const actions: Record<ShortcutKey, () => void> = {
    toggleCompanion: () => {
      visible = !visible;
      const what = visible ? "show Mavo" : "hide Mavo";
      void (visible ? host.window.show() : host.window.hide()).catch(report(what));
      void host.events.emit(VISIBILITY_EVENT, visible).catch(report(what));
    },
    toggleClickThrough: () => void targets.clickThrough.set(!targets.clickThrough.get()).catch(report("change click-through")),
    openChat: () => void host.window.openPanel("chat").catch(report("open the chat")),
    pushToTalk: () => void targets.voice?.toggle(),
    callMavo: () => {
      visible = true;
      showCompanion();
      // Every step of waking is tried, so the companion still wakes; the first failure is said.
      if (targets.sleep?.asleep) targets.sleep.wake("shortcut").catch(report("wake Mavo fully"));
      else targets.controller.invoke();
    },
    toggleSleep: () => {
      const sleep = targets.sleep;
      if (!sleep) return;
      // Named before the toggle, which flips the state at once.
      const what = sleep.asleep ? "wake Mavo fully" : "put Mavo fully to sleep";
      void sleep.toggle("shortcut").catch(report(what));
    },
    understandScreen: () => void host.window.openPanel("chat?capture=1").catch(report("open the screenshot review")),
  };
  try {
    await host.shortcuts.unregisterAll();
    const accelerators = settings.shortcuts as unknown as Record<string, unknown>;
    for (const key of SHORTCUT_ORDER) {
      const accelerator = typeof accelerators[key] === "string" ? (accelerators[key] as string).trim() : "";
      if (!accelerator) continue;
      try {
        await host.shortcuts.register(accelerator, actions[key]);
      } catch (error) {
        logDiagnostic("shortcuts", `${accelerator} could not be registered: ${errorText(error)}`);
      }
    }
  } catch (error) {
    logDiagnostic("shortcuts", `Global shortcuts are unavailable: ${errorText(error)}`);
  }
}
