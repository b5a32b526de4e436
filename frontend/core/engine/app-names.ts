// An approved app's name as the user and the model see it. Entries added by
// an earlier version carry the desktop entry's file name
// ("org.gnome.Calculator.desktop"), or that name without its ending where its
// page showed and kept it so; they are renamed to the entry's own Name.
import type { HostApi } from "../host/host-api";
import { errorText, logDiagnostic } from "../log";
import type { ApprovedApp } from "../settings/settings";

const DESKTOP_ENTRY = /\.desktop$/i;

/** The file name without its folders and without a final ".exe", ".lnk" or ".desktop". */
export function appNameFromPath(path: string): string {
  const file = path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
  return file.replace(/\.(exe|lnk|desktop)$/i, "");
}

/** The name shown and listed to the model: without a desktop entry's file ending. */
export function appDisplayName(name: string): string {
  return name.replace(/\.desktop$/i, "");
}

/** Whether the name the model asked for is this entry's, ignoring case. */
export function namesApp(entryName: string, wanted: string): boolean {
  return appDisplayName(entryName).toLowerCase() === appDisplayName(wanted.trim()).toLowerCase();
}

/**
 * Whether a desktop entry on the list goes by its file's name, exactly as an
 * earlier version stored it, rather than a name of its own.
 */
export function namedByFile(app: ApprovedApp): boolean {
  if (!DESKTOP_ENTRY.test(app.path)) return false;
  const name = app.name.trim();
  const file = app.path.slice(Math.max(app.path.lastIndexOf("/"), app.path.lastIndexOf("\\")) + 1);
  return name === file || name === appNameFromPath(file);
}

/**
 * Gives each desktop entry an earlier version named by its file the Name the
 * entry itself gives (as one added now gets), so the page shows it and the
 * model is offered it by that name. An entry whose Name can't be read keeps
 * its name, and is tried again at the next start.
 */
export async function nameDesktopEntries(host: Pick<HostApi, "settings" | "appName">): Promise<void> {
  const byFile = host.settings.get().tools.approvedApps.filter(namedByFile);
  const names = new Map<string, string>();
  for (const app of byFile) {
    const name = (await host.appName(app.path).catch(() => app.name)).trim();
    if (name !== "" && name !== app.name) names.set(app.path, name);
  }
  if (names.size === 0) return;
  await host.settings
    .update((s) => {
      s.tools.approvedApps = s.tools.approvedApps.map((app) =>
        namedByFile(app) && names.has(app.path) ? { ...app, name: names.get(app.path)! } : app,
      );
    })
    .catch((error: unknown) => logDiagnostic("actions", `approved apps not renamed: ${errorText(error)}`));
}
