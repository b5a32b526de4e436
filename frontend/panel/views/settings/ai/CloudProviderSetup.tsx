import { useCallback, useEffect, useRef, useState, type FormEvent } from "react";
import {
  Badge,
  benchmarkModel,
  Card,
  Field,
  notifyKeysChanged,
  providerFromSettings,
  providerInfo,
  suggestModel,
  useHost,
  useSettings,
  validateEndpoint,
  type ModelInfo,
} from "../../../../core";
import type { ProviderId } from "../../../../core/settings";
import { useConfirm } from "../../../shell/confirm";
import { failureText } from "../common/errors";
import { KEY_STORE, savedKeyText } from "../common/saved-key";
import { LinkButton } from "../common/LinkButton";
import { StatusBadge, type StatusMessage } from "../common/StatusBadge";
import {
  canUseProvider,
  CLOUD_PROVIDERS,
  connectedText,
  initialCloudProvider,
  providerBaseUrl,
  providerModel,
} from "./cloud-rules";


/** A cloud provider's key (kept by the host, never shown back), endpoint, model and activation. */
export function CloudProviderSetup() {
  const host = useHost();
  const confirm = useConfirm();
  const [settings, update] = useSettings();
  const [selected, setSelected] = useState(() => initialCloudProvider(host.settings.get()));
  const [keyHost, setKeyHost] = useState<string | null | undefined>(undefined);
  const [keyInput, setKeyInput] = useState("");
  const [endpoint, setEndpoint] = useState(() => providerBaseUrl(host.settings.get(), selected));
  const [models, setModels] = useState<ModelInfo[]>([]);
  const [message, setMessage] = useState<StatusMessage | null>(null);
  const [busy, setBusy] = useState(false);
  const info = providerInfo(selected) ?? CLOUD_PROVIDERS[0]!;
  const label = info.label;
  const chosen = useRef(selected);
  chosen.current = selected;

  const readKeyHost = useCallback(
    async (id: string) => {
      const bound = await host.secrets.status(id).catch(() => null);
      if (chosen.current === id) setKeyHost(bound);
      return bound;
    },
    [host],
  );

  useEffect(() => {
    setKeyInput("");
    setModels([]);
    setMessage(null);
    setEndpoint(providerBaseUrl(host.settings.get(), selected));
    setKeyHost(undefined);
    void readKeyHost(selected);
  }, [host, selected, readKeyHost]);

  const setProvider = (id: string, patch: { model?: string; baseUrl?: string }) =>
    update((s) => {
      const entry = s.ai.providers[id as ProviderId];
      if (!entry) return;
      if (patch.model !== undefined) entry.model = patch.model;
      if (patch.baseUrl !== undefined) entry.baseUrl = patch.baseUrl;
    });

  /** Checks and stores the endpoint; false (with the reason shown) when it is refused. */
  const storeEndpoint = async (): Promise<boolean> => {
    if (!info.customEndpoint) return true;
    const check = validateEndpoint(endpoint);
    if (!check.ok) {
      setMessage({ tone: "err", text: check.reason });
      return false;
    }
    await setProvider(selected, { baseUrl: endpoint.trim() });
    return true;
  };

  const client = async () => {
    const keyed = (await host.secrets.status(selected).catch(() => null)) !== null;
    return providerFromSettings(host, host.settings.get(), selected, keyed);
  };

  const testConnection = async () => {
    setBusy(true);
    setMessage({ tone: "neutral", text: "Connecting…" });
    try {
      if (!(await storeEndpoint())) return;
      const list = await (await client()).listModels();
      if (chosen.current !== selected) return;
      setModels(list);
      let picked: string | undefined;
      if (providerModel(host.settings.get(), selected) === "") {
        picked = suggestModel(selected, list);
        if (picked) await setProvider(selected, { model: picked });
      }
      setMessage({ tone: "ok", text: connectedText(list, picked, label) });
    } catch (error) {
      setMessage({ tone: "err", text: failureText(error) });
    } finally {
      setBusy(false);
    }
  };

  const saveKey = async (event: FormEvent) => {
    event.preventDefault();
    if (keyInput.trim() === "") return;
    setBusy(true);
    setMessage(null);
    try {
      if (!(await storeEndpoint())) return;
      await host.secrets.set(selected, keyInput.trim(), info.customEndpoint ? endpoint.trim() : undefined);
      setKeyInput("");
      await readKeyHost(selected);
      await notifyKeysChanged(host);
    } catch (error) {
      setMessage({ tone: "err", text: failureText(error) });
      setBusy(false);
      return;
    }
    setBusy(false);
    await testConnection();
  };

  const removeKey = async () => {
    const yes = await confirm({
      title: `Remove your ${label} key?`,
      body: `It is deleted from ${KEY_STORE}.`,
      confirmLabel: "Remove",
      danger: true,
    });
    if (!yes) return;
    try {
      await host.secrets.remove(selected);
      setKeyHost(null);
      setModels([]);
      await notifyKeysChanged(host);
    } catch (error) {
      setMessage({ tone: "err", text: failureText(error) });
    }
  };

  const testMessage = async () => {
    setBusy(true);
    setMessage({ tone: "neutral", text: "Asking for a test reply…" });
    try {
      const latest = host.settings.get();
      const result = await benchmarkModel(await client(), providerModel(latest, selected), latest);
      setMessage(result.text ? { tone: "ok", text: `“${result.text}”` } : { tone: "err", text: "Empty reply." });
    } catch (error) {
      setMessage({ tone: "err", text: failureText(error) });
    } finally {
      setBusy(false);
    }
  };

  const model = providerModel(settings, selected);
  const usable = canUseProvider(info, model, keyHost);
  const active = settings.ai.provider === selected;
  const listId = `cloud-models-${selected}`;
  return (
    <>
      <Card
        title="Cloud provider"
        description="Your messages go directly from this PC to the provider you choose, billed to your own account."
      >
        <div className="row wrap" role="radiogroup" aria-label="Provider">
          {CLOUD_PROVIDERS.map((p) => (
            <button
              key={p.id}
              type="button"
              role="radio"
              aria-checked={p.id === selected}
              className={p.id === selected ? "btn primary" : "btn"}
              onClick={() => setSelected(p.id)}
            >
              {p.label}
            </button>
          ))}
        </div>
        {info.costNote ? <p className="hint">{info.costNote}</p> : null}
      </Card>
      <Card title={`${label} setup`}>
        {info.customEndpoint ? (
          <Field
            label="Endpoint URL"
            hint={`The base address must serve /chat/completions, for example ${info.defaultBaseUrl} for LM Studio. An https service works too; plain http is allowed only on this PC.`}
          >
            {(id) => (
              <input
                id={id}
                className="input"
                spellCheck={false}
                value={endpoint}
                onChange={(event) => setEndpoint(event.target.value)}
              />
            )}
          </Field>
        ) : null}
        <div className="field">
          <span className="label">API key</span>
          {keyHost === undefined ? (
            <div className="hint">Checking…</div>
          ) : keyHost !== null ? (
            <div className="row wrap">
              <Badge tone="ok">{savedKeyText(keyHost)}</Badge>
              <button type="button" className="btn small danger" onClick={() => void removeKey()}>
                Remove key
              </button>
            </div>
          ) : (
            <div className="hint">{info.needsKey === "optional" ? "Optional for local servers." : "Not set."}</div>
          )}
        </div>
        <form className="row key-form" onSubmit={(event) => void saveKey(event)}>
          <input
            className="input grow"
            type="password"
            autoComplete="off"
            spellCheck={false}
            aria-label={`${label} API key`}
            placeholder={keyHost ? "Paste a new key to replace it" : "Paste your API key"}
            value={keyInput}
            onChange={(event) => setKeyInput(event.target.value)}
          />
          <button type="submit" className="btn primary" disabled={busy || keyInput.trim() === ""}>
            Save key
          </button>
        </form>
        <p className="hint">
          Mavo can't read the key back; it is attached to requests by the native app only.
          {info.keyHelpUrl ? (
            <>
              {" "}
              <LinkButton onClick={() => void host.openUrl(info.keyHelpUrl!)}>Get a key</LinkButton>
            </>
          ) : null}
        </p>
        <div className="row wrap settings-row">
          <button
            type="button"
            className="btn"
            disabled={busy || (info.needsKey === true && typeof keyHost !== "string")}
            onClick={() => void testConnection()}
          >
            Test connection &amp; load models
          </button>
          <StatusBadge message={message} />
        </div>
        <Field
          label="Model"
          hint="Pick from the list after testing the connection, or type an exact model id from the provider's docs."
        >
          {(id) => (
            <ModelInput
              id={id}
              key={selected}
              listId={listId}
              stored={model}
              models={models}
              onChange={(text) => void setProvider(selected, { model: text })}
            />
          )}
        </Field>
        <div className="row wrap settings-row">
          <button type="button" className="btn" disabled={busy || !usable} onClick={() => void testMessage()}>
            Send a test message
          </button>
          <button
            type="button"
            className="btn primary"
            disabled={!usable || active}
            onClick={() => void update((s) => void (s.ai.provider = selected))}
          >
            {active ? `Mavo is using ${label}` : `Use ${label}`}
          </button>
        </div>
        <p className="hint">If this provider fails, Mavo will tell you and won't switch to another provider on her own.</p>
      </Card>
    </>
  );
}

/**
 * The model id as typed. Every change is stored trimmed, but while the field
 * has the focus its own text wins: the store's echo of an earlier keystroke
 * must not overwrite later ones.
 */
function ModelInput(props: {
  id: string;
  listId: string;
  stored: string;
  models: readonly ModelInfo[];
  onChange: (text: string) => void;
}) {
  const [text, setText] = useState(props.stored);
  const focused = useRef(false);
  if (!focused.current && text.trim() !== props.stored) setText(props.stored);
  return (
    <>
      <input
        id={props.id}
        className="input"
        list={props.listId}
        placeholder="Model id"
        spellCheck={false}
        value={text}
        onFocus={() => (focused.current = true)}
        onBlur={() => (focused.current = false)}
        onChange={(event) => {
          setText(event.target.value);
          props.onChange(event.target.value.trim());
        }}
      />
      <datalist id={props.listId}>
        {props.models.map((m) => (
          <option key={m.id} value={m.id}>
            {m.label ?? m.id}
          </option>
        ))}
      </datalist>
    </>
  );
}
