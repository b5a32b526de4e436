import { useEffect, type MouseEvent } from "react";
import { Card, Field, useHost, useSettings } from "../../../../core";
import { PLATFORM_TEXTS } from "../../../../core/platform-texts";
import { SecretKeyField, SelectField, StatusBadge, useAction, useSecretKey } from "../common";
import { SEARCH_PROVIDERS, searchProvider, testSearch, workingText } from "./search-providers";
import { SearchOptions } from "./SearchOptions";

const SERVICES = [
  ...SEARCH_PROVIDERS.map((p) => ({ value: p.id, label: p.id === "tavily" ? `${p.label} — recommended` : p.label })),
  { value: "off", label: "Off" },
];

/** The search service, its key (no keys-changed notice: the companion caches model keys only) and a test search. */
export function WebSearchCard() {
  const host = useHost();
  const [settings, update] = useSettings();
  const s = settings.search;
  const provider = searchProvider(s.provider);
  const secretId = provider?.secretId;
  const secret = useSecretKey(secretId, { announce: false });
  const { run, busy, status, reset } = useAction();

  // Another service: its own key, and nothing said about the last one.
  useEffect(() => reset(), [secretId, reset]);

  const runTest = () => {
    // The settings as they are now, not as this render saw them.
    const latest = host.settings.get().search;
    if (latest.provider === "off") return;
    void run(
      async () => {
        const context = { transport: host.transport, googleCx: latest.googleCx, language: latest.language };
        const urls = await testSearch(latest.provider, "Ollama", 3, context);
        return workingText(urls);
      },
      { pending: "Searching…", ok: (text) => text },
    );
  };

  const saveKey = async (key: string) => {
    const saved = await run(() => secret.save(key));
    if (saved) runTest();
    return saved;
  };

  const removeKey = (label: string) =>
    void run(
      () =>
        secret.remove({
          title: `Remove the ${label} key?`,
          body: PLATFORM_TEXTS.searchKeyDeleted(label),
          confirmLabel: "Remove key",
          danger: true,
        }),
      { ok: (removed) => (removed ? "Key removed." : null) },
    );

  return (
    <Card
      title="Web search"
      description="Mavo can look things up and read web pages when a question needs current information, then answer with links to her sources. Search works with any AI, including local Ollama. Only your search words go to the search service — never your memories or the conversation."
    >
      <SelectField
        label="Search service"
        value={s.provider}
        options={SERVICES}
        hint={provider?.costNote}
        onChange={(value) => void update((d) => void (d.search.provider = value))}
      />
      {provider && secretId ? (
        <SecretKeyField
          key={secretId}
          label={provider.label}
          keyHost={secret.host}
          unknown={secret.unknown}
          onCheckAgain={secret.recheck}
          unset="Not set."
          busy={busy}
          onSave={saveKey}
          onRemove={() => removeKey(provider.label)}
        >
          <div className="hint">
            {provider.keyHelpUrl ? (
              <>
                <a href={provider.keyHelpUrl} onClick={(e) => openLink(e, host.web.open, provider.keyHelpUrl!)}>
                  Get a key
                </a>
                {" · "}
              </>
            ) : null}
            <a href={provider.docsUrl} onClick={(e) => openLink(e, host.web.open, provider.docsUrl)}>
              Docs
            </a>
          </div>
        </SecretKeyField>
      ) : null}
      {s.provider === "google" ? (
        <Field
          label="Search engine ID (cx)"
          hint="From your Programmable Search Engine's control panel. Google closed this API to new customers; it ends on 1 January 2027."
        >
          {(id) => (
            <input
              id={id}
              className="input"
              spellCheck={false}
              value={s.googleCx}
              onChange={(event) => {
                const cx = event.target.value.trim();
                void update((d) => void (d.search.googleCx = cx));
              }}
            />
          )}
        </Field>
      ) : null}
      {s.provider !== "off" ? (
        <div className="settings-row field">
          <button type="button" className="btn" disabled={busy || (secretId !== undefined && secret.host == null)} onClick={runTest}>
            Test search
          </button>
          <StatusBadge message={status} />
        </div>
      ) : null}
      <SearchOptions />
    </Card>
  );
}

function openLink(event: MouseEvent, open: (url: string) => Promise<void>, url: string) {
  event.preventDefault();
  open(url).catch((error: unknown) => console.error("Link not opened", error));
}
