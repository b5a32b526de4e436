import { Field, Toggle, useSettings } from "../../../../core";
import { SelectField } from "../common";
import { useSettingDraft } from "../common/use-setting-draft";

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

/** How Mavo searches, whichever service does it. */
export function SearchOptions() {
  const [settings, update] = useSettings();
  const s = settings.search;
  return (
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
  );
}

/** Lower-cased as typed; what the normalizer refuses (not two letters) shows until the field is left. */
function LanguageField() {
  const [settings, update] = useSettings();
  const draft = useSettingDraft(settings.search.language);
  return (
    <Field label="Language" hint="Two-letter code, e.g. en, hi.">
      {(id) => (
        <input
          id={id}
          className="input"
          maxLength={2}
          spellCheck={false}
          value={draft.text}
          onChange={(event) => {
            const language = event.target.value.toLowerCase();
            draft.edit(language);
            void draft.settle(update((d) => void (d.search.language = language)));
          }}
          onBlur={draft.drop}
        />
      )}
    </Field>
  );
}
