import { useEffect, useState, type FormEvent, type MouseEvent } from "react";
import { Badge, Card, Field, Toggle, useHost, useSettings } from "../../../../core";
import { useConfirm } from "../../../shell/confirm";
import { failureText, SelectField, StatusBadge, type StatusMessage } from "../common";
import { SearchHistoryCard } from "./SearchHistoryCard";
import { domainOf, SEARCH_PROVIDERS, searchProvider, testSearch } from "./search-providers";
import { PLATFORM_TEXTS } from "../../../../core/platform-texts";


const RECENCY = [
  { value: "any", label: "Any time (Mavo narrows it for “today”/“latest” questions)" },
  { value: "day", label: "The last day" },
  { value: "week", label: "The last week" },
  { value: "month", label: "The last month" },
  { value: "year", label: "The last year" },
];

const SHOW_RESULTS = [
  { value: "inside", label: "Answer in Mavo with source links" },
  { value: "browser", label: "Answer in Mavo and also open Google results in my browser" },
];

const SERVICES = [
  ...SEARCH_PROVIDERS.map((p) => ({ value: p.id, label: p.id === "tavily" ? `${p.label} — recommended` : p.label })),
  { value: "off", label: "Off" },
];

function WebSearchCard() {
  const host = useHost();
  const confirm = useConfirm();
  const [settings, update] = useSettings();
  const s = settings.search;
  const provider = searchProvider(s.provider);
  const secretId = provider?.secretId;
  // undefined while asking, null without a stored key.
  const [keyHost, setKeyHost] = useState<string | null | undefined>(undefined);
  const [key, setKey] = useState("");
  const [message, setMessage] = useState<StatusMessage | null>(null);
  const [busy, setBusy] = useState(false);

  const readKeyHost = async (id: string | undefined) => {
    const found = id ? await host.secrets.status(id).catch(() => null) : null;
    setKeyHost(found);
    return found;
  };

  useEffect(() => {
    let current = true;
    setMessage(null);
    setKey("");
    setKeyHost(secretId ? undefined : null);
    if (secretId) {
      host.secrets.status(secretId).then(
        (found) => current && setKeyHost(found),
        () => current && setKeyHost(null),
      );
    }
    return () => {
      current = false;
    };
  }, [host, secretId]);

  const runTest = async () => {
    // The settings as they are now, not as this render saw them.
    const latest = host.settings.get().search;
    if (latest.provider === "off") return;
    setBusy(true);
    setMessage({ tone: "neutral", text: "Searching…" });
    try {
      const urls = await testSearch(latest.provider, "Ollama", 3, {
        transport: host.transport,
        googleCx: latest.googleCx,
        language: latest.language,
      });
      const first = urls.length > 0 ? domainOf(urls[0]) : "none";
      setMessage({ tone: "ok", text: `Working — ${urls.length} results (e.g. ${first}).` });
    } catch (error) {
      setMessage({ tone: "err", text: failureText(error) });
    } finally {
      setBusy(false);
    }
  };

  const saveKey = async (event: FormEvent) => {
    event.preventDefault();
    if (!secretId || key.trim() === "") return;
    setBusy(true);
    try {
      await host.secrets.set(secretId, key.trim());
      setKey("");
      await readKeyHost(secretId);
    } catch (error) {
      setMessage({ tone: "err", text: failureText(error) });
      setBusy(false);
      return;
    }
    await runTest();
  };

  const removeKey = async () => {
    if (!secretId || !provider) return;
    const ok = await confirm({
      title: `Remove the ${provider.label} key?`,
      body: PLATFORM_TEXTS.searchKeyDeleted(provider.label),
      confirmLabel: "Remove key",
      danger: true,
    });
    if (!ok) return;
    setBusy(true);
    try {
      await host.secrets.remove(secretId);
      const left = await readKeyHost(secretId);
      setMessage(left === null ? { tone: "ok", text: "Key removed." } : null);
    } catch (error) {
      setMessage({ tone: "err", text: failureText(error) });
    } finally {
      setBusy(false);
    }
  };

  const needsKey = secretId !== undefined && keyHost == null;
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
        <div className="field">
          <span className="label">API key</span>
          <div className="settings-row">
            {keyHost === undefined ? (
              <span className="hint">Checking…</span>
            ) : keyHost !== null ? (
              <>
                <Badge tone="ok">{PLATFORM_TEXTS.keySaved(keyHost)}</Badge>
                <button type="button" className="btn small danger" disabled={busy} onClick={() => void removeKey()}>
                  Remove key
                </button>
              </>
            ) : (
              <span className="hint">Not set.</span>
            )}
          </div>
          <form className="row add-form" onSubmit={(event) => void saveKey(event)}>
            <input
              type="password"
              className="input grow"
              autoComplete="off"
              spellCheck={false}
              aria-label={`${provider.label} API key`}
              placeholder={keyHost != null ? "Paste a new key to replace it" : "Paste your API key"}
              value={key}
              onChange={(event) => setKey(event.target.value)}
            />
            <button type="submit" className="btn primary" disabled={busy || key.trim() === ""}>
              Save key
            </button>
          </form>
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
        </div>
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
          <button type="button" className="btn" disabled={busy || needsKey} onClick={() => void runTest()}>
            Test search
          </button>
          <StatusBadge message={message} />
        </div>
      ) : null}
      <div className="stack">
        <Toggle
          checked={s.autoResearch}
          label="Search automatically when needed"
          hint="For questions about news, prices, “latest” releases or other current facts. Off: Mavo only searches when you ask (“search the web for…”)."
          onChange={(on) => void update((d) => void (d.search.autoResearch = on))}
        />
        <Toggle
          checked={s.readPages}
          label="Read the top pages"
          hint="More accurate answers. Pages are fetched by Mavo's native reader (public sites only, no scripts run, respects robots.txt). Off: answers use search snippets only."
          onChange={(on) => void update((d) => void (d.search.readPages = on))}
        />
        <SelectField
          label="Results per search"
          value={String(s.resultCount)}
          options={[3, 5, 8, 10].map((n) => ({ value: String(n), label: String(n) }))}
          onChange={(value) => void update((d) => void (d.search.resultCount = Number(value)))}
        />
        <SelectField
          label="Prefer results from"
          value={s.recency}
          options={RECENCY}
          onChange={(value) => void update((d) => void (d.search.recency = value))}
        />
        <LanguageField />
        <SelectField
          label="When Mavo searches"
          value={s.showResults}
          options={SHOW_RESULTS}
          onChange={(value) => void update((d) => void (d.search.showResults = value))}
        />
        <p className="hint">Links always open in your default browser. Mavo never runs downloads or installers from web pages.</p>
      </div>
    </Card>
  );
}

function openLink(event: MouseEvent, open: (url: string) => Promise<void>, url: string) {
  event.preventDefault();
  open(url).catch((error: unknown) => console.error("Link not opened", error));
}

/** Lower-cased as typed; what the normalizer refuses (not two letters) shows until the field is left. */
function LanguageField() {
  const [settings, update] = useSettings();
  const [typing, setTyping] = useState<string | null>(null);
  return (
    <Field label="Language" hint="Two-letter code, e.g. en, hi.">
      {(id) => (
        <input
          id={id}
          className="input"
          maxLength={2}
          spellCheck={false}
          value={typing ?? settings.search.language}
          onChange={(event) => {
            const language = event.target.value.toLowerCase();
            setTyping(language);
            void update((d) => void (d.search.language = language));
          }}
          onBlur={() => setTyping(null)}
        />
      )}
    </Field>
  );
}

export function SearchPage() {
  return (
    <>
      <WebSearchCard />
      <SearchHistoryCard />
    </>
  );
}
