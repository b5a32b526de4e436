// Her StatusNotifierItem as a tray host reads it over the session bus: the
// item's bus name, its tooltip and the entries of its menu a user sees.
import { gdbus } from "./session-bus.mjs";
import { waitFor } from "../webdriver.mjs";

/** The tray item's bus name for the app with this pid, once the app has taken it. */
export async function trayItemName(env, pid) {
  const name = `org.kde.StatusNotifierItem-${pid}-1`;
  await waitFor(
    async () => (await gdbus(env, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", name)) === "(true,)",
    { what: `the bus name ${name}` },
  );
  return name;
}

// gdbus quotes a text with an apostrophe in double quotes.
const TEXT = String.raw`(?:'([^']*)'|"([^"]*)")`;

/** The tooltip's text, as the host shows it. */
export async function trayTooltip(env, name) {
  const out = await gdbus(env, name, "/StatusNotifierItem", "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "ToolTip");
  const m = new RegExp(String.raw`, ${TEXT}, ${TEXT}\)>`).exec(out);
  return m ? (m[1] ?? m[2]) : null;
}

/** The entries the menu shows now (hidden ones left out), by label: their ids. */
export async function visibleMenu(env, name) {
  const layout = await gdbus(env, name, "/MenuBar", "com.canonical.dbusmenu.GetLayout", "0", "-1", "@as []");
  const ids = {};
  for (const m of layout.matchAll(/\((\d+), \{([^}]*)\}/g)) {
    if (/'visible': <false>/.test(m[2])) continue;
    const label = new RegExp(String.raw`'label': <${TEXT}>`).exec(m[2]);
    if (label) ids[label[1] ?? label[2]] = Number(m[1]);
  }
  return ids;
}

/** A click on the menu entry of that id, as the host sends it. */
export const chooseInMenu = (env, name, id) =>
  gdbus(env, name, "/MenuBar", "com.canonical.dbusmenu.Event", String(id), "clicked", "<0>", "0");
