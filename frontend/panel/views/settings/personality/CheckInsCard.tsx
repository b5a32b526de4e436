import { useState } from "react";
import { Badge, Card, checkInsPaused, Slider, Toggle, useHost, useSettings } from "../../../../core";
import { SelectField } from "../common";
import { CHECK_IN_MODE_HINTS, CHECK_IN_MODES, intervalLabel, PAUSE_MS, withTime } from "./personality-rules";

export function CheckInsCard() {
  const host = useHost();
  const [settings, update] = useSettings();
  const [newTime, setNewTime] = useState("09:00");
  const p = settings.proactive;
  const paused = checkInsPaused(p.pausedUntil);

  const togglePause = async () => {
    // Decided on the stored value at the press, so a pause set by the tray meanwhile is ended, not doubled.
    let nowPaused = false;
    const saved = await update((s) => {
      const wasPaused = checkInsPaused(s.proactive.pausedUntil);
      s.proactive.pausedUntil = wasPaused ? null : Date.now() + PAUSE_MS;
      nowPaused = !wasPaused;
    });
    if (!saved) return;
    await host.window.syncTray(nowPaused).catch((error: unknown) => console.error("Tray pause mark failed", error));
  };

  return (
    <Card title="Check-ins" description="Mavo never uses guilt or pressure to keep you chatting.">
      <div className="stack">
        <SelectField
          label="Mode"
          value={p.mode}
          options={CHECK_IN_MODES}
          hint={CHECK_IN_MODE_HINTS[p.mode]}
          onChange={(mode) => void update((s) => void (s.proactive.mode = mode))}
        />
        {p.mode === "gentle" ? (
          <Slider
            label="At most once every"
            value={p.minIntervalMinutes}
            min={15}
            max={480}
            step={15}
            format={intervalLabel}
            onChange={(v) => void update((s) => void (s.proactive.minIntervalMinutes = v))}
          />
        ) : null}
        {p.mode === "scheduled" ? (
          <div className="field">
            <span className="label">Check-in times</span>
            <div className="time-badges">
              {p.scheduledTimes.map((time) => (
                <Badge key={time} tone="neutral">
                  {time}
                  <button
                    type="button"
                    aria-label={`Remove ${time}`}
                    onClick={() =>
                      void update((s) => void (s.proactive.scheduledTimes = s.proactive.scheduledTimes.filter((t) => t !== time)))
                    }
                  >
                    ×
                  </button>
                </Badge>
              ))}
            </div>
            <div className="settings-row">
              <input
                type="time"
                className="input time-input"
                aria-label="New check-in time"
                value={newTime}
                onChange={(event) => setNewTime(event.target.value)}
              />
              <button
                type="button"
                className="btn small"
                disabled={newTime === ""}
                onClick={() => void update((s) => void (s.proactive.scheduledTimes = withTime(s.proactive.scheduledTimes, newTime)))}
              >
                Add
              </button>
            </div>
          </div>
        ) : null}
        <Toggle
          checked={p.quietHours.enabled}
          label="Quiet hours"
          hint={`No check-ins between ${p.quietHours.start} and ${p.quietHours.end}.`}
          onChange={(on) => void update((s) => void (s.proactive.quietHours.enabled = on))}
        />
        {p.quietHours.enabled ? (
          <div className="settings-row">
            <input
              type="time"
              className="input time-input"
              aria-label="Quiet hours start"
              value={p.quietHours.start}
              onChange={(event) => {
                const start = event.target.value;
                void update((s) => void (s.proactive.quietHours.start = start));
              }}
            />
            <span>to</span>
            <input
              type="time"
              className="input time-input"
              aria-label="Quiet hours end"
              value={p.quietHours.end}
              onChange={(event) => {
                const end = event.target.value;
                void update((s) => void (s.proactive.quietHours.end = end));
              }}
            />
          </div>
        ) : null}
        <Toggle
          checked={p.allowDuringFullscreen}
          label="Allow check-ins over full-screen apps"
          hint="Off by default: Mavo stays quiet during games, videos and presentations."
          onChange={(on) => void update((s) => void (s.proactive.allowDuringFullscreen = on))}
        />
        <div className="settings-row">
          <button type="button" className="btn small" onClick={() => void togglePause()}>
            {paused ? "Resume check-ins" : "Pause for 1 hour"}
          </button>
          {paused && p.pausedUntil !== null ? (
            <span className="hint">Paused until {new Date(p.pausedUntil).toLocaleTimeString()}</span>
          ) : null}
        </div>
      </div>
    </Card>
  );
}
