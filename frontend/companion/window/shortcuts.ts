import type { HostApi, Settings } from "../../core";
import type { ClickThroughControl } from "./click-through";
import { VISIBILITY_EVENT } from "../view/bind-avatar";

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
  controller: { invoke(options?: { greet?: boolean }): void };
  voice: { toggle(): unknown } | null;
  clickThrough: Pick<ClickThroughControl, "get" | "set">;
  sleep: { readonly asleep: boolean; wake(source: string): Promise<unknown>; toggle(source: string): Promise<unknown> } | null;
}

const ignore = () => undefined;

/** Re-registers the seven global shortcuts as a whole; one that is taken never blocks the others. */
export async function registerShortcuts(host: HostApi, settings: Settings, targets: ShortcutTargets): Promise<void> {
  // The page's own flag: only the two visibility shortcuts change it.
  let visible = true;
  const showCompanion = () => {
    void host.window.show("companion").catch(ignore);
    void host.events.emit(VISIBILITY_EVENT, true).catch(ignore);
  };
  const actions: Record<ShortcutKey, () => void> = {
    toggleCompanion: () => {
      visible = !visible;
      if (visible) void host.window.show().catch(ignore);
      else void host.window.hide().catch(ignore);
      void host.events.emit(VISIBILITY_EVENT, visible).catch(ignore);
    },
    toggleClickThrough: () => void targets.clickThrough.set(!targets.clickThrough.get()).catch(ignore),
    openChat: () => void host.window.openPanel("chat").catch(ignore),
    pushToTalk: () => void targets.voice?.toggle(),
    callMavo: () => {
      visible = true;
      showCompanion();
      // A failed step of waking is in the diagnostics; the companion still wakes.
      if (targets.sleep?.asleep) targets.sleep.wake("shortcut").catch(ignore);
      else targets.controller.invoke();
    },
    toggleSleep: () => void targets.sleep?.toggle("shortcut").catch(ignore),
    understandScreen: () => void host.window.openPanel("chat?capture=1").catch(ignore),
  };
  try {
    await host.shortcuts.unregisterAll();
    const accelerators = settings.shortcuts as unknown as Record<string, unknown>;
    for (const key of SHORTCUT_ORDER) {
      const accelerator = typeof accelerators[key] === "string" ? (accelerators[key] as string).trim() : "";
      if (!accelerator) continue;
      try {
        await host.shortcuts.register(accelerator, actions[key]);
      } catch {
        console.warn(`Shortcut ${accelerator} unavailable`);
      }
    }
  } catch {
    console.warn("Global shortcuts unavailable");
  }
}
