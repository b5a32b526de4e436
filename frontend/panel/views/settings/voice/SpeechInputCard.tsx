import { useEffect, useRef, useState } from "react";
import { Badge, Card, Progress, readMetrics, Toggle, useHost, useSettings } from "../../../../core";
import { useConfirm } from "../../../shell/confirm";
import { failureText, keyStatusUnknown, SelectField, ShortcutCaps, useSecretKey } from "../common";
import {
  BROWSER_WHISPER_MODELS,
  NATIVE_WHISPER_MODELS,
  nativeModelFor,
  pageRecognizer,
  usesNative,
  type ModelRow,
} from "./speech-models";
import { listAudioInputs, microphoneOptions } from "./microphones";
import { notListening, sttEngineHint, wakeHint } from "./speech-texts";
import { WakePhraseField } from "./WakePhraseField";
import { PLATFORM_TEXTS } from "../../../../core/platform-texts";
import { pagePath } from "../../../../core/pages";

const SENSITIVITY = [
  { value: "low", label: "Low — only clear matches" },
  { value: "medium", label: "Medium (recommended)" },
  { value: "high", label: "High — more forgiving" },
];

interface ModelState {
  /** null while the file is being checked: only a checked file counts as downloaded. */
  ready: boolean | null;
  progress: number | null;
  error: string | null;
}

const modelOptions = (table: Readonly<Record<string, ModelRow>>) =>
  Object.entries(table).map(([name, row]) => ({ value: name, label: `${name} — ${row.note} (~${row.approxMB} MB)` }));

export function SpeechInputCard() {
  const host = useHost();
  const confirm = useConfirm();
  const [settings, update] = useSettings();
  const v = settings.voice;
  const native = usesNative(host, v.sttEngine);
  const [model, setModel] = useState<ModelState>({ ready: null, progress: null, error: null });
  // A status the keyring could not give is not "no key": the card says it could not tell.
  const openaiKey = useSecretKey("openai", { announce: false });
  const [inputs, setInputs] = useState<MediaDeviceInfo[]>([]);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    listAudioInputs().then(
      (found) => mounted.current && setInputs(found),
      (error: unknown) => console.error("Audio inputs unavailable", error),
    );
  }, []);

  // Asked again whenever the page comes back to the front: the file may have
  // come or gone meanwhile, and what the page says is what she hears with.
  useEffect(() => {
    let current = true;
    const check = () => {
      setModel((m) => ({ ...m, ready: null }));
      void pageRecognizer(host, v.whisperModel)
        .isReady()
        .catch(() => false)
        .then((ready) => current && setModel((m) => ({ ...m, ready, error: ready ? null : m.error })));
    };
    check();
    window.addEventListener("focus", check);
    return () => {
      current = false;
      window.removeEventListener("focus", check);
    };
  }, [host, v.whisperModel, v.sttEngine]);

  const download = async () => {
    const latest = host.settings.get().voice;
    const isNative = usesNative(host, latest.sttEngine);
    const name = isNative ? nativeModelFor(latest.whisperModel) : latest.whisperModel;
    const size = (isNative ? NATIVE_WHISPER_MODELS : BROWSER_WHISPER_MODELS)[name]?.approxMB ?? "?";
    const ok = await confirm({
      title: "Download the speech recognition model?",
      body: PLATFORM_TEXTS.speechModelDownload(name, size, isNative),
      confirmLabel: "Download",
    });
    if (!ok) return;
    // The engine is read again here: it may have been turned off while the question was open.
    const consented = await update((s) => {
      s.voice.sttDownloadConsent = true;
      if (s.voice.sttEngine === "off") s.voice.sttEngine = host.speech ? "whisper-native" : "whisper-local";
    });
    if (!consented) return;
    setModel({ ready: false, progress: 0, error: null });
    try {
      await pageRecognizer(host, host.settings.get().voice.whisperModel).prepare((fraction) => {
        if (mounted.current) setModel((m) => ({ ...m, progress: fraction }));
      });
      if (mounted.current) setModel({ ready: true, progress: null, error: null });
    } catch (error) {
      if (mounted.current) setModel({ ready: false, progress: null, error: failureText(error) });
    }
  };

  const chooseEngine = async (engine: string) => {
    if (engine === "openai") {
      const ok = await confirm({
        title: "Send speech to OpenAI?",
        body: (
          <>
            <p>
              Push-to-talk recordings, and what you say to Mavo after waking her, are sent to OpenAI for transcription
              with your own key (about $0.003 per minute of speech). Clips transcribed this way are marked ☁.
            </p>
            <p>{PLATFORM_TEXTS.cloudSpeechWakeLocal(host.settings.get().voice.wakePhrase)}</p>
          </>
        ),
        confirmLabel: "Use OpenAI",
      });
      if (!ok) return;
    }
    await update((s) => void (s.voice.sttEngine = engine));
  };

  const turnWake = async (on: boolean) => {
    if (on) {
      const ok = await confirm({
        title: `Keep the microphone on for “${host.settings.get().voice.wakePhrase}”?`,
        body: PLATFORM_TEXTS.wakeConsent,
        confirmLabel: "Turn on",
      });
      if (!ok) return;
    }
    await update((s) => void (s.voice.wakeWord = on));
  };

  const engines = [
    ...(host.speech ? [{ value: "whisper-native", label: PLATFORM_TEXTS.nativeEngine }] : []),
    { value: "whisper-local", label: PLATFORM_TEXTS.browserEngine },
    ...(host.speech ? [{ value: "openai", label: "OpenAI cloud — your key, opt-in" }] : []),
    { value: "off", label: "Off" },
  ];
  const downloading = model.progress !== null;
  const sttMs = readMetrics().sttMs;
  const mics = microphoneOptions(inputs);
  const silent = notListening(v);

  return (
    <Card title="Speech input">
      <p className="hint card-description">
        Push-to-talk with <ShortcutCaps name="pushToTalk" after=" or " />
        the mic button, or say “{v.wakePhrase}” with hands-free on. Mavo only listens while recording or hands-free is on, and
        shows an indicator.{silent ? ` ${silent}` : null}
      </p>
      <div className="stack">
        <SelectField
          label="Speech engine"
          value={v.sttEngine}
          options={engines}
          hint={sttEngineHint(v.sttEngine, v.wakePhrase)}
          onChange={(engine) => void chooseEngine(engine)}
        />
        {v.sttEngine !== "off" ? (
          <div className="stack">
            <div className="settings-row">
              <span className="label">
                {v.sttEngine === "openai" ? `On-device model for “${v.wakePhrase}” detection` : "On-device model"}
              </span>
              {model.ready === null ? (
                <Badge tone="neutral">Checking…</Badge>
              ) : model.ready ? (
                <Badge tone="ok">Downloaded · works offline</Badge>
              ) : (
                <Badge tone="warn">Not downloaded</Badge>
              )}
            </div>
            <SelectField
              label="Accuracy vs speed"
              value={native ? nativeModelFor(v.whisperModel) : v.whisperModel}
              options={modelOptions(native ? NATIVE_WHISPER_MODELS : BROWSER_WHISPER_MODELS)}
              onChange={(size) => void update((s) => void (s.voice.whisperModel = size))}
            />
            {downloading ? <Progress value={model.progress ?? 0} label="Downloading speech model" /> : null}
            {model.error ? (
              <div className="error-box" role="alert">
                {model.error}
              </div>
            ) : null}
            {model.ready !== true || !v.sttDownloadConsent ? (
              <div>
                <button type="button" className="btn primary" disabled={downloading} onClick={() => void download()}>
                  Download & enable
                </button>
              </div>
            ) : null}
            {v.sttEngine === "openai" && openaiKey.unknown ? (
              <div className="row wrap key-unknown">
                <span className="hint grow">{keyStatusUnknown(openaiKey.unknown)}</span>
                <button type="button" className="btn small" onClick={openaiKey.recheck}>
                  Check again
                </button>
              </div>
            ) : v.sttEngine === "openai" && openaiKey.host === null ? (
              <div className="error-box">
                Add your OpenAI key in {pagePath("ai")}. Until then, speech can't be transcribed.
              </div>
            ) : null}
            {typeof sttMs === "number" ? (
              <p className="hint">Last transcription took {(sttMs / 1000).toFixed(1)} s.</p>
            ) : null}
          </div>
        ) : null}
        <Toggle
          checked={v.wakeWord}
          disabled={!v.sttDownloadConsent || v.sttEngine === "off"}
          label={`Wake on “${v.wakePhrase}” (hands-free)`}
          hint={wakeHint(v)}
          onChange={(on) => void turnWake(on)}
        />
        <WakePhraseField />
        <SelectField
          label="Wake sensitivity"
          value={v.wakeSensitivity}
          options={SENSITIVITY}
          hint="Higher wakes on more mis-heard versions of the name, but also wakes by mistake more often."
          onChange={(value) => void update((s) => void (s.voice.wakeSensitivity = value))}
        />
        <SelectField
          label="Microphone"
          value={v.micDeviceId}
          options={mics}
          hint={
            inputs.length > 0
              ? PLATFORM_TEXTS.microphoneHint
              : "No microphone found (or permission not granted yet)."
          }
          onChange={(value) => void update((s) => void (s.voice.micDeviceId = value))}
        />
        <Toggle
          checked={v.micMuted}
          label="Microphone off"
          hint="Master switch: while on, Mavo never opens the microphone — no push-to-talk, no wake phrase. Also on her toolbar."
          onChange={(on) => void update((s) => void (s.voice.micMuted = on))}
        />
        <p className="hint">{PLATFORM_TEXTS.speechInputNote}</p>
      </div>
    </Card>
  );
}
