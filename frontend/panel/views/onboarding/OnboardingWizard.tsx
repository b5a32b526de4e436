import { Fragment, useEffect, useRef, useState, type ReactNode } from "react";
import { Card, shortcutText, Toggle, useHost, useSettings, useTrayIcon, type Settings, type SettingsUpdate, type ShortcutName } from "../../../core";
import { wayBackWithoutTray } from "../../way-back";
import { PermissionToggles } from "../settings/actions";
import { failureText } from "../settings/common/errors";
import { CloudProviderSetup, OllamaSetup } from "../settings/ai";
import { AppearancePage } from "../settings/appearance";
import { CheckInsCard } from "../settings/personality";
import { VoicePage } from "../settings/voice";
import "../settings/common/settings.css";
import { activeLabel, activeModel, forwardLabel, moveStep, ONBOARDING_STEPS, stepIndex, type StepId } from "./steps";
import { PLATFORM_TEXTS } from "../../../core/platform-texts";
import { pagePath } from "../../../core/pages";

type Mode = "local" | "cloud";

/**
 * The first-run guide: seven steps, each saving its own choices at once.
 * Opened again after the first run, it can be left at any step (`onClose`).
 */
export function OnboardingWizard({ onFinish, onClose }: { onFinish: () => void; onClose?: () => void }) {
  const host = useHost();
  const [settings, update] = useSettings();
  const [step, setStep] = useState<StepId>("welcome");
  const [mode, setMode] = useState<Mode>(() => (host.settings.get().ai.provider === "ollama" ? "local" : "cloud"));
  const [error, setError] = useState("");
  const position = stepIndex(step);
  const body = useRef<HTMLDivElement>(null);
  const reopened = settings.onboardingComplete && onClose !== undefined;

  // Each step starts at its top, whatever the last one was scrolled to.
  useEffect(() => {
    for (let element: HTMLElement | null = body.current; element; element = element.parentElement) element.scrollTop = 0;
  }, [step]);

  useEffect(() => {
    if (!reopened) return;
    const onKey = (event: KeyboardEvent) => {
      // An open question answers Escape itself.
      if (event.key !== "Escape" || event.defaultPrevented || document.querySelector("dialog[open]")) return;
      onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [reopened, onClose]);

  const finish = async () => {
    setError("");
    // A refused change is said by the panel's own line; the guide stays open.
    if (!(await update((s) => void (s.onboardingComplete = true)))) return;
    try {
      await host.window.show("companion");
    } catch (failure) {
      setError(failureText(failure));
      return;
    }
    onFinish();
  };
  const forward = () => (step === "done" ? void finish() : setStep(moveStep(step, 1)));

  return (
    <div className="onboarding wizard">
      <div className="wizard-top">
        <ol className="steps" aria-label="Setup progress">
          {ONBOARDING_STEPS.map((s, i) => (
            <li
              key={s.id}
              className={i < position ? "done" : i === position ? "current" : undefined}
              aria-current={i === position ? "step" : undefined}
            >
              {/* Steps already done can be gone back to; in a guide opened again, every step was. */}
              {i !== position && (i < position || reopened) ? (
                <button type="button" className="step-link" onClick={() => setStep(s.id)}>
                  {s.name}
                </button>
              ) : (
                s.name
              )}
            </li>
          ))}
        </ol>
        {reopened ? (
          <button type="button" className="btn small" title="Close the setup guide (Esc)" onClick={onClose}>
            Close guide
          </button>
        ) : null}
      </div>
      <div className="onboarding-body" ref={body}>
        <StepBody step={step} mode={mode} setMode={setMode} settings={settings} update={update} />
        {error ? <div className="error-box">{error}</div> : null}
      </div>
      <div className="onboarding-footer">
        <button type="button" className="btn" disabled={position === 0} onClick={() => setStep(moveStep(step, -1))}>
          Back
        </button>
        <span className="hint">
          Step {position + 1} of {ONBOARDING_STEPS.length}
        </span>
        <button type="button" className="btn primary" onClick={forward}>
          {forwardLabel(step, settings)}
        </button>
      </div>
    </div>
  );
}

interface StepProps {
  step: StepId;
  mode: Mode;
  setMode: (mode: Mode) => void;
  settings: Settings;
  update: SettingsUpdate;
}

function StepBody({ step, mode, setMode, settings, update }: StepProps) {
  switch (step) {
    case "welcome":
      return (
        <div className="hero">
          <img className="hero-mavo" src="/mavo-poster.webp" alt="Mavo" />
          <div>
            <h1>Hi, I'm Mavo.</h1>
            <p className="lead">
              I'll live on your desktop, chat with you, help with tasks, and keep you company while you work. Let's set
              me up — it takes a couple of minutes.
            </p>
            <ul className="hint hint-list" style={{ lineHeight: 1.7 }}>
              <li>Everything is opt-in: voice, screenshots, actions and check-ins start off or minimal.</li>
              <li>{PLATFORM_TEXTS.guideStoredLocally}</li>
              <li>No account, no telemetry.</li>
            </ul>
          </div>
        </div>
      );
    case "mode":
      return (
        <>
          <h2>Where should my thinking happen?</h2>
          <div className="choice-grid">
            <Choice selected={mode === "local"} onClick={() => setMode("local")} title={PLATFORM_TEXTS.guideLocalChoice}>
              Private and free. Needs Ollama and a 1–3 GB model download. Replies depend on your hardware.
            </Choice>
            <Choice selected={mode === "cloud"} onClick={() => setMode("cloud")} title="Cloud AI with your key">
              {PLATFORM_TEXTS.guideCloudChoice}
            </Choice>
          </div>
        </>
      );
    case "ai":
      return (
        <>
          <h2>{mode === "local" ? "Connect Ollama and pick a model" : "Connect your cloud provider"}</h2>
          {mode === "local" ? <OllamaSetup compact /> : <CloudProviderSetup />}
          {mode === "local" && settings.ai.provider !== "ollama" ? (
            <button type="button" className="btn primary" onClick={() => void update((s) => void (s.ai.provider = "ollama"))}>
              Use Ollama
            </button>
          ) : null}
        </>
      );
    case "voice":
      return (
        <>
          <h2>Should I talk?</h2>
          <VoicePage />
        </>
      );
    case "behavior":
      return (
        <>
          <h2>How should I behave on your desktop?</h2>
          <AppearancePage />
          <CheckInsCard />
        </>
      );
    case "privacy":
      return <PrivacyStep settings={settings} update={update} />;
    case "done":
      return <DoneStep settings={settings} />;
  }
}

function Choice({ selected, onClick, title, children }: { selected: boolean; onClick: () => void; title: string; children: ReactNode }) {
  return (
    <button type="button" className={selected ? "choice selected" : "choice"} aria-pressed={selected} onClick={onClick}>
      <strong>{title}</strong>
      <span className="hint">{children}</span>
    </button>
  );
}

function PrivacyStep({ settings, update }: Pick<StepProps, "settings" | "update">) {
  return (
    <>
      <h2>Privacy &amp; permissions</h2>
      <Card title="Memory">
        <Toggle
          label={PLATFORM_TEXTS.guideSaveHistory}
          checked={settings.memory.saveConversations}
          onChange={(on) => void update((s) => void (s.memory.saveConversations = on))}
        />
        <Toggle
          label="Let me use memories you approve"
          checked={settings.memory.enabled}
          onChange={(on) => void update((s) => void (s.memory.enabled = on))}
        />
      </Card>
      <Card title="Screen help">
        <Toggle
          label="Allow screenshots when you press the camera button"
          hint="Off by default. You'll review each screenshot before it's sent."
          checked={settings.screen.enabled}
          onChange={(on) => void update((s) => void (s.screen.enabled = on))}
        />
      </Card>
      <Card title="Actions">
        <PermissionToggles />
      </Card>
    </>
  );
}

// The shortcuts the last step names, each with the keys the settings give it now.
const NAMED_SHORTCUTS: readonly { name: ShortcutName; what: string }[] = [
  { name: "openChat", what: "opens chat" },
  { name: "toggleClickThrough", what: "click-through" },
  { name: "toggleCompanion", what: "show/hide" },
];

function DoneStep({ settings }: { settings: Settings }) {
  const model = activeModel(settings);
  const trayShown = useTrayIcon();
  const keys = NAMED_SHORTCUTS.map((s) => ({ ...s, text: shortcutText(settings, s.name) })).filter((s) => s.text);
  return (
    <div className="hero">
      <img className="hero-mavo" src="/mavo-poster.webp" alt="" />
      <div>
        <h1>All set!</h1>
        <p className="lead">
          {model ? (
            <>
              I'll use <strong>{model}</strong> via {activeLabel(settings)}.
            </>
          ) : (
            `You haven't picked a model yet — I'll remind you when you first talk to me. You can set it in ${pagePath("ai")}.`
          )}
        </p>
        <ul className="hint hint-list" style={{ lineHeight: 1.8 }}>
          <li>Click me to type; drag me anywhere.</li>
          {keys.length > 0 && (
            <li>
              {keys.map(({ name, text, what }, i) => (
                <Fragment key={name}>
                  {i > 0 ? " · " : null}
                  <kbd className="keycap">{text}</kbd> {what}
                </Fragment>
              ))}
            </li>
          )}
          <li>{trayShown ? "Right-click the tray icon for more options." : wayBackWithoutTray(settings.shortcuts.openChat)}</li>
        </ul>
      </div>
    </div>
  );
}
