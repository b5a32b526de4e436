import { useState } from "react";
import { announceDataChanged, Card, EVENTS, formatBytes, Progress, progressPercent, useHost, type DataKey } from "../../../core";
import { useConfirm } from "../../shell/confirm";
import { useRepository } from "../../shell/repository";
import { StatusLine } from "../settings/common/StatusBadge";
import { useAction } from "../settings/common/use-action";
import { exportFileName } from "./memory-rules";
import { PLATFORM_TEXTS } from "../../../core/platform-texts";

// After a wipe every list reloads, memories first.
const WIPED: readonly DataKey[] = ["memories", "conversations", "tasks", "reminders", "actions"];

export function DataCard() {
  const host = useHost();
  const repo = useRepository();
  const confirm = useConfirm();
  const action = useAction();
  const run = (work: () => Promise<void>) => void action.run(work);
  // The share of the export written, from when the file is chosen until it is whole.
  const [written, setWritten] = useState<number | null>(null);

  const exportData = () =>
    void action.run(
      async (current) => {
        if (!repo) return null;
        const show = (fraction: number) => {
          if (current()) setWritten(fraction);
        };
        try {
          return await host.exportData(exportFileName(), {
            chosen: () => show(0),
            progress: (done, total) => show(total > 0 ? done / total : 0),
            pageText: async () => JSON.stringify(await repo.exportAll(), null, 2),
          });
        } finally {
          if (current()) setWritten(null);
        }
      },
      {
        pending: "Choose where to save your data.",
        // A cancelled dialog ends the export without a word.
        ok: (file) => (file ? `Saved ${file.name} (${formatBytes(file.bytes)}).` : null),
      },
    );
  const deleteMemories = () =>
    run(async () => {
      if (!repo) return;
      const ok = await confirm({
        title: "Delete all memories?",
        body: "Saved memories and projects are deleted. Conversations and tasks stay.",
        confirmLabel: "Delete memories",
        danger: true,
      });
      if (!ok) return;
      await repo.clearMemories();
      for (const project of await repo.listProjects()) await repo.deleteProject(project.id);
      await announceDataChanged(host.events, "memories");
    });
  const deleteEverything = () =>
    run(async () => {
      if (!repo) return;
      const ok = await confirm({
        title: "Delete all of Mavo’s data?",
        body: PLATFORM_TEXTS.deleteEverything,
        confirmLabel: "Delete everything",
        danger: true,
      });
      if (!ok) return;
      await repo.wipeAll();
      await host.events.emit(EVENTS.command, { type: "new" });
      for (const key of WIPED) await announceDataChanged(host.events, key);
    });
  return (
    <Card title="Your data" description="Export everything Mavo stored as JSON, or wipe it. API keys are never part of exports.">
      <div className="row wrap">
        <button type="button" className="btn" disabled={!repo || action.busy} onClick={exportData}>
          Export data
        </button>
        <button type="button" className="btn danger" disabled={!repo || action.busy} onClick={deleteMemories}>
          Delete all memories
        </button>
        <button type="button" className="btn danger" disabled={!repo || action.busy} onClick={deleteEverything}>
          Delete all data
        </button>
      </div>
      {written === null ? (
        <StatusLine message={action.status} className="data-error" />
      ) : (
        <div className="data-error export-progress">
          <Progress value={written} label="Export progress" />
          <span role="status">Exporting your data… {progressPercent(written)}%</span>
        </div>
      )}
    </Card>
  );
}
