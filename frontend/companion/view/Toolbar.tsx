import { Icon, ICONS, withShortcut, type Settings } from "../../core";
import type { CompanionServices, PushToTalkState } from "../services/types";
import { reportFailure } from "./report-failure";

interface Props {
  services: CompanionServices;
  settings: Settings;
  speaking: boolean;
  asleep: boolean;
  clickThrough: boolean;
  pushToTalk: PushToTalkState | null;
  onHide(): void;
}

interface ToolButton {
  key: string;
  /** An empty place kept for a button shown only at times, so the others never move under the pointer. */
  slot?: boolean;
  title: string;
  label?: string;
  icon: string;
  on?: boolean;
  recording?: boolean;
  action(): void;
}

export function Toolbar({ services, settings, speaking, asleep, clickThrough, pushToTalk, onHide }: Props) {
  const { host, controller } = services;
  const muted = settings.voice.muted;
  const micMuted = settings.voice.micMuted;
  const recording = pushToTalk?.recording === true;
  // Each button says in the bubble, and in the diagnostics, when what it asked for failed.
  const report = (what: string) => reportFailure(what, (text) => controller.notify(text));
  const openPanel = (route: string, what: string) => void host.window.openPanel(route).catch(report(what));
  const updateSettings = (what: string, mutate: (draft: Settings) => void) => void host.settings.update(mutate).catch(report(what));
  const stopSpeaking = () => void controller.handle({ type: "stop-speaking" }).catch(report("stop speaking"));
  const buttons: ToolButton[] = [
    { key: "chat", title: withShortcut("Open chat", settings, "openChat"), icon: ICONS.chat, action: () => openPanel("chat", "open the chat") },
    {
      key: "ptt",
      title: withShortcut("Push to talk", settings, "pushToTalk"),
      label: recording ? "Stop recording and send" : "Start push-to-talk",
      icon: recording ? ICONS.stop : ICONS.mic,
      recording,
      action: () => void services.voice.toggle(),
    },
  ];
  if (settings.screen.enabled) {
    buttons.push({
      key: "screenshot",
      title: "Share a screenshot",
      icon: ICONS.camera,
      action: () => openPanel("chat?capture=1", "open the screenshot review"),
    });
  }
  // Its place stays when she falls silent: a second click there must not land on Mute.
  buttons.push({
    key: "stop-speaking",
    title: "Stop speaking",
    icon: ICONS.stop,
    slot: !speaking,
    action: stopSpeaking,
  });
  buttons.push(
    {
      key: "mute",
      title: muted ? "Unmute Mavo" : "Mute Mavo",
      icon: muted ? ICONS.volumeOff : ICONS.volumeOn,
      on: muted,
      action: () => {
        if (!muted) stopSpeaking();
        updateSettings(muted ? "unmute Mavo" : "mute Mavo", (draft) => {
          draft.voice.muted = !draft.voice.muted;
        });
      },
    },
    {
      key: "sleep",
      title: withShortcut(asleep ? "Wake Mavo" : "Put Mavo to sleep", settings, "toggleSleep"),
      icon: asleep ? ICONS.sun : ICONS.moon,
      on: asleep,
      // Every step is tried and the switch still flips; the first failure is said.
      action: () => void services.sleep.toggle("button").catch(report(asleep ? "wake Mavo fully" : "put Mavo fully to sleep")),
    },
    {
      key: "mic",
      title: micMuted ? "Turn the microphone on" : "Turn the microphone off (Mavo won’t listen at all)",
      icon: micMuted ? ICONS.micOff : ICONS.mic,
      on: micMuted,
      action: () =>
        updateSettings(micMuted ? "turn the microphone on" : "turn the microphone off", (draft) => {
          draft.voice.micMuted = !draft.voice.micMuted;
        }),
    },
    {
      key: "click-through",
      title: withShortcut("Click-through", settings, "toggleClickThrough"),
      icon: ICONS.mouse,
      on: clickThrough,
      action: () => void services.clickThrough.set(!clickThrough).catch(report("change click-through")),
    },
    { key: "settings", title: "Settings", icon: ICONS.settings, action: () => openPanel("settings", "open the settings") },
    { key: "hide", title: withShortcut("Hide Mavo", settings, "toggleCompanion"), icon: ICONS.eyeOff, action: onHide },
  );
  return (
    <div className="toolbar" onPointerDown={(event) => event.stopPropagation()}>
      {buttons.map((button) =>
        button.slot ? (
          <span key={button.key} className="round-btn-slot" aria-hidden="true" />
        ) : (
          <button
            key={button.key}
            type="button"
            className={`round-btn${button.on ? " on" : ""}${button.recording ? " recording" : ""}`}
            title={button.title}
            aria-label={button.label ?? button.title}
            aria-pressed={button.on === undefined ? undefined : button.on}
            onClick={button.action}
          >
            <Icon d={button.icon} size={16} />
          </button>
        ),
      )}
    </div>
  );
}
