import { useEffect, useState } from "react";
import {
  Badge,
  Card,
  clearDiagnostics,
  formatBytes,
  readDiagnostics,
  readMetrics,
  useAsync,
  useHost,
  useSettings,
  type DiagnosticEntry,
  type PermissionRecord,
} from "../../../../core";
import { dateTime } from "../../../format";
import { useRepository } from "../../../shell/repository";
import "../common/settings.css";
import { diagnosticsReport } from "./diagnostics-report";
import { PLATFORM_TEXTS } from "../../../../core/platform-texts";

const COPIED_MS = 1500;

/** Version, this computer's facts, the diagnostics report, the permission log and credits. */
export function AboutPage() {
  const host = useHost();
  const [settings] = useSettings();
  const facts = useAsync(() => host.system.info(), [host]);
  const memory = useAsync(() => host.system.processMemory(), [host]);
  const [diagnostics, setDiagnostics] = useState<DiagnosticEntry[]>(() => readDiagnostics());
  const [copied, setCopied] = useState(false);
  const report = diagnosticsReport({
    kind: host.kind,
    info: facts.data,
    processMemory: memory.data,
    settings,
    metrics: readMetrics(),
    diagnostics,
  });
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);
  const copy = () => {
    // A refused clipboard write is not worth a message: the report stays selectable.
    void navigator.clipboard?.writeText(report).then(
      () => setCopied(true),
      () => undefined,
    );
  };
  const clear = () => {
    clearDiagnostics();
    setDiagnostics([]);
  };
  return (
    <div className="page">
      <h1 className="page-title">About &amp; diagnostics</h1>
      <Card title="About Mavo">
        <p>
          Version <strong>{facts.data?.appVersion ?? (facts.loading ? "…" : "?")}</strong>. Your AI companion. On your desktop. On your terms.
        </p>
        <p className="hint">Updates: download new versions from Mavo's website. Automatic updates are not built in yet.</p>
      </Card>
      <Card title={PLATFORM_TEXTS.machineCard}>
        {facts.loading ? (
          <p className="hint">Reading…</p>
        ) : facts.error ? (
          <p className="error-box">{facts.error.message}</p>
        ) : facts.data ? (
          <table className="table facts-table">
            <tbody>
              <tr>
                <th>{PLATFORM_TEXTS.systemRow}</th>
                <td>{facts.data.os}</td>
              </tr>
              <tr>
                <th>Memory</th>
                <td>
                  {formatBytes(facts.data.totalMemoryBytes)} total · {formatBytes(facts.data.availableMemoryBytes)} free
                </td>
              </tr>
              <tr>
                <th>Processors</th>
                <td>{facts.data.cpuCount} logical cores</td>
              </tr>
              <tr>
                <th>Graphics</th>
                <td>
                  {facts.data.gpus.length > 0
                    ? facts.data.gpus.map((g) => `${g.name} · ${formatBytes(g.dedicatedVramBytes)} VRAM`).join("; ")
                    : "No dedicated GPU detected"}
                </td>
              </tr>
            </tbody>
          </table>
        ) : null}
      </Card>
      <Card
        title="Diagnostics"
        description={PLATFORM_TEXTS.diagnosticsStay}
      >
        <pre className="report" aria-label="Diagnostics report">
          {report}
        </pre>
        <div className="row card-footer">
          <button type="button" className="btn" onClick={copy}>
            {copied ? "Copied" : "Copy report"}
          </button>
          <button type="button" className="btn" onClick={clear}>
            Clear error log
          </button>
        </div>
      </Card>
      <PermissionsCard />
      <Card title="Credits">
        <p className="hint">{PLATFORM_TEXTS.credits}</p>
        <p className="hint">
          The character is Mavo's own: her model is generated from plain geometry by a script that ships with Mavo's
          source, with compressed geometry and generated textures; all movement is generated live by Mavo.
        </p>
      </Card>
    </div>
  );
}

function PermissionsCard() {
  const repo = useRepository();
  const rows = useAsync<PermissionRecord[]>(() => (repo ? repo.listPermissions() : Promise.resolve([])), [repo]);
  const list = [...(rows.data ?? [])].sort((a, b) => a.permission.localeCompare(b.permission));
  return (
    <Card title="Permissions" description="When each permission was last changed.">
      {list.length === 0 ? (
        <p className="hint">No permission changes recorded yet.</p>
      ) : (
        <table className="table">
          <tbody>
            {list.map((row) => (
              <tr key={row.permission}>
                <td>{row.permission.replaceAll("_", " ")}</td>
                <td>{row.granted ? <Badge tone="ok">granted</Badge> : <span className="badge">off</span>}</td>
                <td className="hint">{dateTime(row.changedAt)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </Card>
  );
}
