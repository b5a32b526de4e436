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
  const ignore = () => undefined;
  const updateSettings = (mutate: (draft: Settings) => void) => void host.settings.update(mutate).catch(ignore);
  const buttons: ToolButton[] = [
    { key: "chat", title: withShortcut("Open chat", settings, "openChat"), icon: ICONS.chat, action: () => void host.window.openPanel("chat").catch(ignore) },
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
      action: () => void host.window.openPanel("chat?capture=1").catch(ignore),
    });
  }
  if (speaking) {
    buttons.push({
      key: "stop-speaking",
      title: "Stop speaking",
      icon: ICONS.stop,
      action: () => void controller.handle({ type: "stop-speaking" }).catch(ignore),
    });
  }
  buttons.push(
    {
      key: "mute",
      title: muted ? "Unmute Mavo" : "Mute Mavo",
      icon: muted ? ICONS.volumeOff : ICONS.volumeOn,
      on: muted,
      action: () => {
        if (!muted) void controller.handle({ type: "stop-speaking" }).catch(ignore);
        updateSettings((draft) => {
          draft.voice.muted = !draft.voice.muted;
        });
      },
    },
    {
      key: "sleep",
      title: withShortcut(asleep ? "Wake Mavo" : "Put Mavo to sleep", settings, "toggleSleep"),
      icon: asleep ? ICONS.sun : ICONS.moon,
      on: asleep,
      // A failed step is in the diagnostics; the switch still flips.
      action: () => void services.sleep.toggle("button").catch(() => undefined),
    },
    {
      key: "mic",
      title: micMuted ? "Turn the microphone on" : "Turn the microphone off (Mavo won’t listen at all)",
      icon: micMuted ? ICONS.micOff : ICONS.mic,
      on: micMuted,
      action: () =>
        updateSettings((draft) => {
          draft.voice.micMuted = !draft.voice.micMuted;
        }),
    },
    {
      key: "click-through",
      title: withShortcut("Click-through", settings, "toggleClickThrough"),
      icon: ICONS.mouse,
      on: clickThrough,
      action: () => void services.clickThrough.set(!clickThrough).catch(reportFailure("change click-through", (text) => controller.notify(text))),
    },
    { key: "settings", title: "Settings", icon: ICONS.settings, action: () => void host.window.openPanel("settings").catch(ignore) },
    { key: "hide", title: withShortcut("Hide Mavo", settings, "toggleCompanion"), icon: ICONS.eyeOff, action: onHide },
  );
  return (
    <div className="toolbar" onPointerDown={(event) => event.stopPropagation()}>
      {buttons.map((button) => (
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
      ))}
    </div>
  );
}
