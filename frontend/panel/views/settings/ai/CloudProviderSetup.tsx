import { useId } from "react";
import { Card, Field, useHost } from "../../../../core";
import { LinkButton } from "../common/LinkButton";
import { SecretKeyField } from "../common/SecretKeyField";
import { StatusBadge } from "../common/StatusBadge";
import { CloudProviderPicker } from "./CloudProviderPicker";
import { canUseProvider, keyNeededReason, providerModel, unusableReason } from "./cloud-rules";
import { ModelInput } from "./ModelInput";
import { useCloudSetup } from "./use-cloud-setup";
import { PLATFORM_TEXTS } from "../../../../core/platform-texts";

/** A cloud provider's key (kept by the host, never shown back), endpoint, model and activation. */
export function CloudProviderSetup() {
  const host = useHost();
  const setup = useCloudSetup();
  const { settings, selected, info, keyHost, busy } = setup;
  const label = info.label;
  const model = providerModel(settings, selected);
  const usable = canUseProvider(info, model, keyHost);
  const active = settings.ai.provider === selected;
  // Said where the buttons are, so a disabled one is never left unexplained.
  const connectWhy = keyNeededReason(info, keyHost, setup.keyUnknown);
  const useWhy = unusableReason(info, model, keyHost, setup.keyUnknown);
  const why = useId();
  return (
    <>
      <CloudProviderPicker selected={selected} costNote={info.costNote} onSelect={setup.select} />
      <Card title={`${label} setup`}>
        {info.customEndpoint ? (
          <Field
            label="Endpoint URL"
            hint={PLATFORM_TEXTS.customEndpointHint(info.defaultBaseUrl)}
          >
            {(id) => (
              <input
                id={id}
                className="input"
                spellCheck={false}
                value={setup.endpoint}
                onChange={(event) => setup.setEndpoint(event.target.value)}
              />
            )}
          </Field>
        ) : null}
        <SecretKeyField
          key={selected}
          label={label}
          keyHost={keyHost}
          unknown={setup.keyUnknown}
          onCheckAgain={setup.recheckKey}
          unset={info.needsKey === "optional" ? "Optional for local servers." : "Not set."}
          busy={busy}
          onSave={setup.saveKey}
          onRemove={() => void setup.removeKey()}
          status={setup.shown("key")}
        >
          <p className="hint">
            Mavo can't read the key back; it is attached to requests by the native app only.
            {info.keyHelpUrl ? (
              <>
                {" "}
                <LinkButton onClick={() => void host.openUrl(info.keyHelpUrl!)}>Get a key</LinkButton>
              </>
            ) : null}
          </p>
        </SecretKeyField>
        <div className="row wrap settings-row">
          <button
            type="button"
            className="btn"
            disabled={busy || (info.needsKey === true && typeof keyHost !== "string")}
            aria-describedby={connectWhy ? `${why}-connect` : undefined}
            onClick={() => void setup.testConnection()}
          >
            Test connection &amp; load models
          </button>
          <StatusBadge message={setup.shown("connection")} />
        </div>
        {connectWhy ? (
          <p className="hint disabled-why" id={`${why}-connect`}>
            {connectWhy}
          </p>
        ) : null}
        <Field
          label="Model"
          hint="Pick from the list after testing the connection, or type an exact model id from the provider's docs."
        >
          {(id) => (
            <ModelInput
              id={id}
              key={selected}
              listId={`cloud-models-${selected}`}
              stored={model}
              models={setup.models}
              onChange={setup.setModel}
            />
          )}
        </Field>
        <div className="row wrap settings-row">
          <button
            type="button"
            className="btn"
            disabled={busy || !usable}
            aria-describedby={useWhy ? `${why}-use` : undefined}
            onClick={() => void setup.testMessage()}
          >
            Send a test message
          </button>
          <button
            type="button"
            className="btn primary"
            disabled={!usable || active}
            aria-describedby={useWhy && !active ? `${why}-use` : undefined}
            onClick={() => void setup.update((s) => void (s.ai.provider = selected))}
          >
            {active ? `Mavo is using ${label}` : `Use ${label}`}
          </button>
          <StatusBadge message={setup.shown("test")} />
        </div>
        {useWhy ? (
          <p className="hint disabled-why" id={`${why}-use`}>
            {useWhy}
          </p>
        ) : null}
        <p className="hint">If this provider fails, Mavo will tell you and won't switch to another provider on her own.</p>
      </Card>
    </>
  );
}
