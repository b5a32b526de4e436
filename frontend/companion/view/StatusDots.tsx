import { Icon, ICONS, type Settings } from "../../core";
import type { AwarenessViewState, ScreenWorkerState } from "../services/types";

interface Props {
  settings: Settings;
  awareness: AwarenessViewState | null;
  screen: ScreenWorkerState | null;
  onToggleAwareness(): void;
}

function clock(at: number): string {
  return new Date(at).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" });
}

export function awarenessTitle(state: AwarenessViewState): string {
  if (state.paused) return "Desktop awareness paused. Click to resume.";
  const sees = state.appName ? ` (sees: ${state.excluded ? "a private app" : state.appName})` : "";
  return `Desktop awareness on${sees}. Click to pause.`;
}

export function StatusDots({ settings, awareness, screen, onToggleAwareness }: Props) {
  const showAwareness = awareness !== null && (awareness.active || awareness.paused);
  const showScreen = screen?.active === true;
  if (!showAwareness && !showScreen) return null;
  return (
    <div className="status-dots" onPointerDown={(e) => e.stopPropagation()}>
      {showAwareness && awareness && (
        <button
          type="button"
          className={`status-dot ${awareness.paused ? "paused" : "on"}`}
          title={awarenessTitle(awareness)}
          aria-label={awarenessTitle(awareness)}
          onClick={onToggleAwareness}
        >
          {/* The eye the awareness question promises: what the dot stands for, without hovering. */}
          <Icon d={awareness.paused ? ICONS.eyeOff : ICONS.eye} size={14} />
        </button>
      )}
      {showScreen && screen && (
        <span
          className="status-dot on"
          role="img"
          title={`Screen context every ${settings.screen.periodicMinutes} min${screen.nextAt ? ` · next ${clock(screen.nextAt)}` : ""}`}
          aria-label={`Screen context every ${settings.screen.periodicMinutes} min`}
        >
          <Icon d={ICONS.camera} size={14} />
        </span>
      )}
    </div>
  );
}
