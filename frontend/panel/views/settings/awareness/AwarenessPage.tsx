import { useEffect, useState, type FormEvent } from "react";
import { Badge, Card, identifyApp, Toggle, useHost, useSettings, useTrayIcon, type ForegroundApp } from "../../../../core";
import { useConfirm } from "../../../shell/confirm";
import { BUILT_IN_PRIVATE_APPS, liveText, privateAppName, withApp } from "./private-apps";
import { PLATFORM_TEXTS } from "../../../../core/platform-texts";

/** The latest foreground record while awareness runs; none otherwise. */
function useForeground(watching: boolean): ForegroundApp | null {
  const host = useHost();
  const [current, setCurrent] = useState<ForegroundApp | null>(null);
  useEffect(() => {
    setCurrent(null);
    if (!watching) return;
    let active = true;
    let stop: (() => void) | undefined;
    host.awareness
      .onForeground((record) => {
        if (active) setCurrent(record);
      })
      .then(
        (unlisten) => {
          if (active) stop = unlisten;
          else unlisten();
        },
        (error: unknown) => console.error("Foreground events unavailable", error),
      );
    return () => {
      active = false;
      stop?.();
    };
  }, [host, watching]);
  return current;
}

function AwarenessCard({ current }: { current: ForegroundApp | null }) {
  const host = useHost();
  const [settings, update] = useSettings();
  const confirm = useConfirm();
  const trayShown = useTrayIcon();
  const a = settings.awareness;
  const turn = async (on: boolean) => {
    if (on) {
      const titles = host.settings.get().awareness.includeTitles ? " and its window title" : "";
      const ok = await confirm({
        title: "Let Mavo see which app you’re using?",
        body: (
          <>
            <p>
              {`Mavo will know the name of the app in front${titles}, and how long you’ve used it. She uses this only to answer questions like “what am I working on?” and for “when I open…” reminders.`}
            </p>
            <p>{PLATFORM_TEXTS.awarenessSentNowhere}</p>
            <p>{`An eye icon on Mavo shows when it’s on. Click it${trayShown ? ", or use the tray," : ""} to pause.`}</p>
          </>
        ),
        confirmLabel: "Turn on",
      });
      if (!ok) return;
    }
    await update((s) => {
      s.awareness.enabled = on;
      s.awareness.paused = false;
    });
  };
  const status = a.enabled ? (a.paused ? ["warn", "Paused"] : ["ok", "On"]) : ["neutral", "Off"];
  return (
    <Card
      title="Desktop awareness"
      description="Off by default. Lets Mavo know which app you’re using, so she can answer “what am I working on?” and run app-triggered reminders."
    >
      <div className="stack">
        <Toggle checked={a.enabled} label="Let Mavo see the active app" onChange={(on) => void turn(on)} />
        {a.enabled ? (
          <>
            <Toggle
              checked={a.includeTitles}
              label="Include window titles"
              hint="Titles often name the file or page you’re on. Mavo never guesses a file’s contents from its title."
              onChange={(on) => void update((s) => void (s.awareness.includeTitles = on))}
            />
            <Toggle
              checked={a.paused}
              label="Paused"
              hint="Stops at once: Mavo no longer watches which app is in front until you turn this off."
              onChange={(on) => void update((s) => void (s.awareness.paused = on))}
            />
            <div className="info-box" aria-live="polite">
              <strong>What Mavo sees right now: </strong>
              {liveText(current, a.paused)}
            </div>
          </>
        ) : null}
        <p className="hint">
          Status: <Badge tone={status[0] as "ok" | "warn" | "neutral"}>{status[1]}</Badge>
          {host.kind !== "desktop" ? " (only available in the desktop app)" : null}
        </p>
      </div>
    </Card>
  );
}

function PrivateAppsCard({ current }: { current: ForegroundApp | null }) {
  const [settings, update] = useSettings();
  const [text, setText] = useState("");
  const add = (name: string) => update((s) => void (s.awareness.excludedApps = withApp(s.awareness.excludedApps, name)));
  const submit = (event: FormEvent) => {
    event.preventDefault();
    const name = privateAppName(text);
    if (name === null) return;
    void add(name);
    setText("");
  };
  const shown = current && !current.excluded && current.name ? current : null;
  return (
    <Card title="Private apps" description="Mavo never sees the title of these, and won’t comment on them.">
      <ul className="plain-list hint">
        {BUILT_IN_PRIVATE_APPS.map((entry) => (
          <li key={entry}>{entry} (built in)</li>
        ))}
      </ul>
      {settings.awareness.excludedApps.length > 0 ? (
        <ul className="list">
          {settings.awareness.excludedApps.map((exe) => (
            <li key={exe} className="row list-row">
              <code className="grow">{exe}</code>
              <button
                type="button"
                className="btn small"
                onClick={() =>
                  void update((s) => void (s.awareness.excludedApps = s.awareness.excludedApps.filter((e) => e !== exe)))
                }
              >
                Remove
              </button>
            </li>
          ))}
        </ul>
      ) : null}
      <form className="row add-form" onSubmit={submit}>
        <input
          className="input grow"
          aria-label="App to keep private"
          placeholder={PLATFORM_TEXTS.privateAppExample}
          value={text}
          onChange={(event) => setText(event.target.value)}
        />
        <button type="submit" className="btn" disabled={text.trim() === ""}>
          Add
        </button>
      </form>
      {shown ? (
        <button type="button" className="btn small" onClick={() => void add(shown.name.toLowerCase())}>
          Make {identifyApp(shown.name).name} private
        </button>
      ) : null}
    </Card>
  );
}

export function AwarenessPage() {
  const [settings] = useSettings();
  const current = useForeground(settings.awareness.enabled && !settings.awareness.paused);
  return (
    <>
      <AwarenessCard current={current} />
      <PrivateAppsCard current={current} />
    </>
  );
}
