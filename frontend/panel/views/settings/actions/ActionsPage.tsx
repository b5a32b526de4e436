import { useEffect } from "react";
import {
  appDisplayName,
  Badge,
  Card,
  nameDesktopEntries,
  PERMISSION_GROUPS,
  Toggle,
  useHost,
  useSettings,
  type ActionLogEntry,
} from "../../../../core";
import { dateTime } from "../../../format";
import { useRepositoryList } from "../../use-repository-list";
import { StatusBadge, useAction } from "../common";
import { useSettingDraft } from "../common/use-setting-draft";
import { describeAction } from "./describe-action";
import { addApp, removeApp, renameApp, statusTone, withGrant, type ApprovedApp } from "./approved-apps";
import { PLATFORM_TEXTS } from "../../../../core/platform-texts";

const ACTION_KEYS = ["actions"] as const;

/** A switch for each permission group; the setup guide shows them too. */
export function PermissionToggles() {
  const [settings, update] = useSettings();
  return (
    <>
      {PERMISSION_GROUPS.map((group) => (
        <Toggle
          key={group.id}
          label={group.label}
          hint={group.description}
          checked={settings.tools.granted.includes(group.id)}
          onChange={(on) => void update((s) => void (s.tools.granted = withGrant(s.tools.granted, group.id, on)))}
        />
      ))}
    </>
  );
}

function PermissionsCard() {
  return (
    <Card
      title="What Mavo may do"
      description="Mavo can only request these actions. She never runs commands, deletes files or sends messages. Turning a permission off revokes it immediately."
    >
      <div className="stack">
        <PermissionToggles />
      </div>
    </Card>
  );
}

function AppRow(props: { app: ApprovedApp; onRename(text: string): Promise<boolean>; onRemove(): void }) {
  const { app, onRename, onRemove } = props;
  const name = useSettingDraft(appDisplayName(app.name));
  return (
    <tr>
      <td>
        <input
          className="input"
          aria-label="Name Mavo uses for this app"
          value={name.text}
          onChange={(event) => name.edit(event.target.value)}
          onBlur={() => {
            // A blank field falls back to the stored name on screen too.
            if (name.text.trim() === "") return name.drop();
            void name.settle(onRename(name.text), name.text);
          }}
        />
        <div className="hint break-anywhere">{app.path}</div>
      </td>
      <td className="actions-cell">
        <button type="button" className="btn small danger" onClick={onRemove}>
          Remove
        </button>
      </td>
    </tr>
  );
}

function ApprovedAppsCard() {
  const host = useHost();
  const [settings, update] = useSettings();
  const { run, status } = useAction();
  const apps = settings.tools.approvedApps;
  // The companion names them at its start; a list shown before that, or
  // without her, is named here.
  useEffect(() => void nameDesktopEntries(host), [host]);
  const pick = () =>
    run(async () => {
      const picked = await host.pickApp();
      if (picked) await update((s) => void (s.tools.approvedApps = addApp(s.tools.approvedApps, picked)));
    });
  return (
    <Card title="Approved apps" description="Mavo can open only these, and asks you each time.">
      {apps.length === 0 ? (
        <p className="hint">No apps approved.</p>
      ) : (
        <table className="table settings-table">
          <tbody>
            {apps.map((app, i) => (
              <AppRow
                key={`${app.path}\u0000${i}`}
                app={app}
                onRename={(text) => update((s) => void (s.tools.approvedApps = renameApp(s.tools.approvedApps, app.path, text)))}
                onRemove={() => void update((s) => void (s.tools.approvedApps = removeApp(s.tools.approvedApps, app.path)))}
              />
            ))}
          </tbody>
        </table>
      )}
      <div className="settings-row card-footer">
        <button type="button" className="btn small" disabled={host.kind !== "desktop"} onClick={() => void pick()}>
          Add an app…
        </button>
        <StatusBadge message={status} />
      </div>
    </Card>
  );
}

function ActionHistoryCard() {
  const { items } = useRepositoryList<ActionLogEntry>(ACTION_KEYS, (repo) => repo.listActions(100));
  return (
    <Card title="Action history" description={PLATFORM_TEXTS.actionHistoryStored}>
      {items.length === 0 ? (
        <p className="hint">No actions yet.</p>
      ) : (
        <table className="table settings-table">
          <thead>
            <tr>
              <th>When</th>
              <th>Action</th>
              <th>Result</th>
            </tr>
          </thead>
          <tbody>
            {items.map((entry) => (
              <tr key={entry.id}>
                <td className="nowrap">{dateTime(entry.createdAt)}</td>
                <ActionCell entry={entry} />
                <td>
                  <Badge tone={statusTone(entry.status)}>{entry.status}</Badge>
                  {entry.detail ? <div className="hint">{entry.detail}</div> : null}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </Card>
  );
}

function ActionCell({ entry }: { entry: ActionLogEntry }) {
  const words = describeAction(entry.tool, entry.args);
  return (
    <td>
      <div className="break-anywhere">{words.what}</div>
      {words.more ? <div className="hint break-anywhere">{words.more}</div> : null}
    </td>
  );
}

export function ActionsPage() {
  return (
    <>
      <PermissionsCard />
      <ApprovedAppsCard />
      <ActionHistoryCard />
    </>
  );
}
