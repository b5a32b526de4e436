import { Fragment, useState, type FormEvent, type ReactNode } from "react";
import {
  Badge,
  Card,
  Field,
  formatBytes,
  isWeakChatModel,
  LOCAL_MODEL_CATALOG,
  OLLAMA_DEFAULT_URL,
  Progress,
  Segmented,
  useHost,
} from "../../../../core";
import { LinkButton } from "../common/LinkButton";
import { useSettingDraft } from "../common/use-setting-draft";
import {
  catalogDescription,
  contextLabel,
  CONTEXT_SIZES,
  customTag,
  GET_OLLAMA_URL,
  isInstalled,
  KEEP_ALIVE_OPTIONS,
  OLLAMA_SITE,
  placement,
} from "./ollama-rules";
import { useOllamaSetup, type OllamaSetupModel } from "./use-ollama-setup";
import { PLATFORM_TEXTS } from "../../../../core/platform-texts";

/** Ollama's status, models, downloads and (in the full form) its address and performance requests. */
export function OllamaSetup({ compact = false }: { compact?: boolean }) {
  const setup = useOllamaSetup();
  const runningOk = setup.status?.ok === true;
  return (
    <>
      <StatusCard setup={setup} compact={compact} />
      {runningOk ? <ModelsCard setup={setup} /> : null}
      {runningOk ? <CatalogCard setup={setup} compact={compact} /> : null}
      {compact ? null : <PerformanceCard setup={setup} />}
    </>
  );
}

function StatusCard({ setup, compact }: { setup: OllamaSetupModel; compact: boolean }) {
  const host = useHost();
  const { status, startState } = setup;
  const starting = startState === "starting";
  const failed = status !== null && !status.ok;
  // The last look decides; before any look, what the start found.
  const notInstalled = setup.installed === false || (setup.installed === null && startState === "not_installed");
  let badge: ReactNode;
  if (status === null || (starting && failed)) badge = <Badge tone="neutral">{starting ? "Starting Ollama…" : "Checking…"}</Badge>;
  else if (status.ok) badge = <Badge tone="ok">{status.detail}</Badge>;
  else badge = <Badge tone="err">{notInstalled ? "Not installed" : "Not running"}</Badge>;
  return (
    <Card title="Ollama" description={PLATFORM_TEXTS.ollama}>
      <div className="row wrap">
        {badge}
        {failed && !notInstalled ? (
          <button type="button" className="btn" disabled={starting} onClick={() => void setup.start()}>
            Start Ollama
          </button>
        ) : null}
        <button type="button" className="btn" onClick={() => void setup.refresh()}>
          Retry
        </button>
        {status?.ok !== true ? (
          <button
            type="button"
            className={notInstalled ? "btn primary" : "btn"}
            onClick={() => void host.openUrl(GET_OLLAMA_URL)}
          >
            Get Ollama
          </button>
        ) : null}
      </div>
      {failed && !starting ? (
        <StartHelp detail={status.detail} startState={startState} startFailure={setup.startFailure} notInstalled={notInstalled} />
      ) : null}
      {compact ? null : (
        <div className="settings-row">
          <AddressField setup={setup} />
        </div>
      )}
    </Card>
  );
}

function StartHelp(props: {
  detail: string;
  startState: OllamaSetupModel["startState"];
  startFailure: string | null;
  notInstalled: boolean;
}) {
  const { detail, startState, startFailure } = props;
  if (props.notInstalled) {
    return (
      <div className="info-box ollama-help">
        {PLATFORM_TEXTS.ollamaNotInstalled}
        <ol>
          <li>
            Press <strong>Get Ollama</strong> and run the official installer from {OLLAMA_SITE}.
          </li>
          <li>Come back here. Mavo notices Ollama by herself within a few seconds.</li>
        </ol>
        <div className="hint">Mavo never installs software for you.</div>
      </div>
    );
  }
  if (startState === "remote") return <div className="info-box ollama-help">{detail}</div>;
  return (
    <>
      {startFailure ? (
        <div className="error-box ollama-start-failure" role="alert">
          {startFailure}
        </div>
      ) : null}
      <div className="info-box ollama-help">
        {detail} Press <strong>Start Ollama</strong>, {PLATFORM_TEXTS.startOllamaYourself}. Mavo keeps checking in the background.
      </div>
    </>
  );
}

function AddressField({ setup }: { setup: OllamaSetupModel }) {
  const draft = useSettingDraft(setup.settings.ai.providers.ollama.baseUrl || OLLAMA_DEFAULT_URL);
  const store = () => {
    const typed = draft.text;
    const value = typed.trim();
    void draft.settle(
      setup.update((s) => void (s.ai.providers.ollama.baseUrl = value === OLLAMA_DEFAULT_URL ? "" : value)),
      typed,
    );
  };
  return (
    <Field label="Ollama address" hint={PLATFORM_TEXTS.ollamaAddressHint}>
      {(id) => (
        <input
          id={id}
          className="input"
          spellCheck={false}
          value={draft.text}
          onChange={(event) => draft.edit(event.target.value)}
          onBlur={store}
        />
      )}
    </Field>
  );
}

function ModelsCard({ setup }: { setup: OllamaSetupModel }) {
  const { models, running, recommended, download, removeError } = setup;
  const selected = setup.settings.ai.providers.ollama.model;
  const busy = download !== null && download.error === undefined;
  return (
    <Card title="Your models" description={PLATFORM_TEXTS.ollamaModels}>
      {models.length === 0 ? (
        <div className="stack">
          <p>{PLATFORM_TEXTS.ollamaNoModels}</p>
          <div>
            <button
              type="button"
              className="btn primary"
              disabled={busy}
              onClick={() =>
                void setup.startDownload(recommended.tag, recommended.approxDownloadGB, recommended.approxMemoryGB, "models")
              }
            >
              Download {recommended.name}
            </button>
          </div>
          {download?.from === "models" ? <DownloadCard setup={setup} /> : null}
        </div>
      ) : (
        <table className="table models-table">
          <thead>
            <tr>
              <th>Use</th>
              <th>Model</th>
              <th>Size</th>
              <th>Details</th>
              <th>
                <span className="sr-only">Actions</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {models.map((model) => {
              const loaded = running.find((r) => r.name === model.id);
              const where = loaded ? placement(loaded) : "";
              return (
                <tr key={model.id}>
                  <td>
                    <input
                      type="radio"
                      name="ollama-model"
                      aria-label={`Use ${model.id}`}
                      checked={model.id === selected}
                      onChange={() => void setup.select(model.id)}
                    />
                  </td>
                  <td>
                    <strong>{model.id}</strong>
                    {isWeakChatModel(model.id) ? (
                      <div className="hint warn-text">Too small for conversation — tends to write scripts instead of replying</div>
                    ) : null}
                    {loaded ? <div className="hint">Loaded · {where}</div> : null}
                    {removeError?.model === model.id ? (
                      <div className="error-box row-error" role="alert">
                        {removeError.text}
                      </div>
                    ) : null}
                  </td>
                  <td className="nowrap">{formatBytes(model.sizeBytes)}</td>
                  <td className="hint">{[model.parameterSize, model.quantization, model.family].filter(Boolean).join(" · ")}</td>
                  <td className="actions-cell">
                    <button type="button" className="btn small danger" onClick={() => void setup.remove(model.id)}>
                      Remove
                    </button>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
      {selected && isWeakChatModel(selected) ? (
        <div className="error-box">
          {selected} can't follow Mavo's instructions, so she'll ramble or invent dialogues. Pick another model, or
          download {recommended.name} below.
        </div>
      ) : null}
      {selected ? (
        <div className="row wrap test-row">
          <button type="button" className="btn primary" disabled={setup.test.state === "running"} onClick={() => void setup.runTest()}>
            Test {selected}
          </button>
          {running.length > 0 ? (
            <button type="button" className="btn" onClick={() => void setup.unloadAll()}>
              Unload from memory
            </button>
          ) : null}
          {setup.unloadError ? (
            <div className="error-box test-text" role="alert">
              {setup.unloadError}
            </div>
          ) : null}
          {setup.test.state === "err" ? <div className="error-box test-text">{setup.test.text}</div> : null}
          {setup.test.state === "ok" || setup.test.state === "running" ? <div className="hint test-text">{setup.test.text}</div> : null}
        </div>
      ) : null}
    </Card>
  );
}

function CatalogCard({ setup, compact }: { setup: OllamaSetupModel; compact: boolean }) {
  const host = useHost();
  const { download, models, recommended } = setup;
  const busy = download !== null && download.error === undefined;
  const [tagText, setTagText] = useState("");
  const submit = (event: FormEvent) => {
    event.preventDefault();
    const tag = customTag(tagText);
    if (tag !== null) void setup.startDownload(tag, undefined, undefined, "custom");
  };
  return (
    <Card title="Download a model" description={catalogDescription(setup.memory)}>
      <div className="list catalog">
        {LOCAL_MODEL_CATALOG.map((entry) => (
          <Fragment key={entry.tag}>
            <div className="list-row catalog-row">
              <div className="grow">
                <div className="row wrap">
                  <strong>{entry.name}</strong>
                  {entry.tag === recommended.tag ? <Badge tone="ok">{PLATFORM_TEXTS.recommendedModel}</Badge> : null}
                  {entry.vision ? <Badge tone="neutral">Understands images</Badge> : null}
                </div>
                <div className="hint">
                  {entry.notes} ~{entry.approxDownloadGB} GB download · ~{entry.approxMemoryGB} GB memory ·{" "}
                  <LinkButton onClick={() => void host.openUrl(entry.licenseUrl)}>{entry.license}</LinkButton>
                </div>
              </div>
              {isInstalled(entry.tag, models) ? (
                <Badge tone="ok">Installed</Badge>
              ) : (
                <button
                  type="button"
                  className="btn"
                  disabled={busy}
                  onClick={() => void setup.startDownload(entry.tag, entry.approxDownloadGB, entry.approxMemoryGB)}
                >
                  Download
                </button>
              )}
            </div>
            {download?.from === "catalog" && download.model === entry.tag ? <DownloadCard setup={setup} /> : null}
          </Fragment>
        ))}
      </div>
      {compact ? null : (
        <form className="row custom-download" onSubmit={submit}>
          <input
            className="input grow"
            aria-label="Custom model tag"
            placeholder="Any Ollama model tag, e.g. qwen2.5:1.5b"
            spellCheck={false}
            value={tagText}
            onChange={(event) => setTagText(event.target.value)}
          />
          <button type="submit" className="btn" disabled={tagText.trim() === "" || busy}>
            Download
          </button>
        </form>
      )}
      {download?.from === "custom" ? <DownloadCard setup={setup} /> : null}
    </Card>
  );
}

function DownloadCard({ setup }: { setup: OllamaSetupModel }) {
  const download = setup.download!;
  const failed = download.error !== undefined;
  return (
    <div className="card download-card">
      <div className="row between">
        <strong>{download.model}</strong>
        {failed ? null : (
          <button type="button" className="btn small" onClick={setup.cancelDownload}>
            Cancel
          </button>
        )}
      </div>
      {failed ? (
        <div className="error-box row between">
          <span>{download.error}</span>
          <button type="button" className="btn small" onClick={setup.dismissDownload}>
            Dismiss
          </button>
        </div>
      ) : (
        <>
          <div className="hint">
            {download.status}
            {download.total ? ` · ${formatBytes(download.completed)} of ${formatBytes(download.total)}` : ""}
          </div>
          <Progress value={download.fraction ?? 0} label={`Downloading ${download.model}`} />
        </>
      )}
    </div>
  );
}

const DEVICE_HINTS: Record<string, string> = {
  cpu: "Keeps your GPU free for games and video. Slower replies.",
  gpu: "Asks Ollama to put as much of the model on the GPU as fits; the rest runs on CPU. The first GPU load can take a minute.",
  auto: "Ollama picks based on available VRAM.",
};

function PerformanceCard({ setup }: { setup: OllamaSetupModel }) {
  const { ai } = setup.settings;
  return (
    <Card
      title="Performance"
      description="Ollama decides the final CPU/GPU split based on free memory. These are requests, not guarantees."
    >
      <div className="field">
        <span className="label">Processor</span>
        <Segmented
          label="Processor"
          value={ai.device}
          options={[
            { value: "auto", label: "Automatic" },
            { value: "cpu", label: "CPU only" },
            { value: "gpu", label: "Prefer GPU" },
          ]}
          onChange={(device) => void setup.update((s) => void (s.ai.device = device))}
        />
        <div className="hint">{DEVICE_HINTS[ai.device] ?? ""}</div>
      </div>
      <Field label="Context size" hint="How much conversation the model can see at once. Smaller is faster and uses less memory.">
        {(id) => (
          <select
            id={id}
            className="select"
            value={String(ai.contextSize)}
            onChange={(event) => void setup.update((s) => void (s.ai.contextSize = Number(event.target.value)))}
          >
            {CONTEXT_SIZES.map((size) => (
              <option key={size} value={String(size)}>
                {contextLabel(size)}
              </option>
            ))}
          </select>
        )}
      </Field>
      <Field label="Keep model loaded" hint="Keeping it loaded makes replies start faster but holds RAM/VRAM.">
        {(id) => (
          <select
            id={id}
            className="select"
            value={ai.keepAlive}
            onChange={(event) => void setup.update((s) => void (s.ai.keepAlive = event.target.value))}
          >
            {KEEP_ALIVE_OPTIONS.map((option) => (
              <option key={option.value} value={option.value}>
                {option.label}
              </option>
            ))}
          </select>
        )}
      </Field>
    </Card>
  );
}
