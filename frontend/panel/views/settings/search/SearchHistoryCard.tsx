import { Card, MavoRepository, useHost, useSettings } from "../../../../core";
import { useConfirm } from "../../../shell/confirm";
import { failureText, StatusBadge, useAction } from "../common";
import { PLATFORM_TEXTS } from "../../../../core/platform-texts";

const KEEP_FOR = [
  { value: 0, label: "Don't keep" },
  { value: 7, label: "7 days" },
  { value: 30, label: "30 days" },
  { value: 90, label: "90 days" },
];

export function SearchHistoryCard() {
  const host = useHost();
  const confirm = useConfirm();
  const [settings, update] = useSettings();
  const { run, status } = useAction();
  const clear = async () => {
    const ok = await confirm({
      title: "Clear search history?",
      body: PLATFORM_TEXTS.searchHistoryDeleted,
      confirmLabel: "Clear",
      danger: true,
    });
    if (!ok) return;
    await run(
      async () => {
        try {
          // Its own repository on the page's handle, so it works before the shell's is open;
          // migrated first (joining the shell's run), as a first run has no history table yet.
          const repo = new MavoRepository(await host.openDb());
          await repo.migrate();
          await repo.clearSearches(0);
        } catch (error) {
          throw new Error(`Search history couldn't be cleared: ${failureText(error)}`);
        }
      },
      { ok: "Search history cleared." },
    );
  };
  return (
    <Card title="Search history" description="Only the search words, provider and number of results — never page contents.">
      <label className="field">
        <span className="label">Keep for</span>
        <select
          className="select"
          value={settings.search.historyDays}
          onChange={(event) => {
            const days = Number(event.target.value);
            void update((s) => void (s.search.historyDays = days));
          }}
        >
          {KEEP_FOR.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
      </label>
      <div className="row wrap">
        <button type="button" className="btn danger" onClick={() => void clear()}>
          Clear search history
        </button>
        <StatusBadge message={status} />
      </div>
    </Card>
  );
}
