import { describe, expect, it, vi } from "vitest";
import type { ApprovedApp } from "../settings/settings";
import { createFakeHost } from "../testing";
import { nameDesktopEntries, namedByFile } from "./app-names";
import { buildSystemPrompt } from "./system-prompt";
import { toolsForGrants } from "./tools";

const APPS = "/usr/share/applications";

// The Names the desktop entries give, as the host reads them.
const ENTRY_NAMES: Record<string, string> = {
  [`${APPS}/org.gnome.Calculator.desktop`]: "Calculator",
  [`${APPS}/org.gnome.TextEditor.desktop`]: "Text Editor",
  "/home/ana/.local/share/applications/firefox_firefox.desktop": "Firefox",
  "/var/lib/flatpak/exports/share/applications/org.mozilla.Thunderbird.desktop": "Thunderbird Mail",
  [`${APPS}/gimp.DESKTOP`]: "GNU Image Manipulation Program",
};

// As stored, then as the list should read once named.
const CASES: [string, ApprovedApp, string][] = [
  ["its file's name", { name: "org.gnome.Calculator.desktop", path: `${APPS}/org.gnome.Calculator.desktop` }, "Calculator"],
  ["its file's name, another entry", { name: "org.gnome.TextEditor.desktop", path: `${APPS}/org.gnome.TextEditor.desktop` }, "Text Editor"],
  ["a name that is its file's only in other letters", { name: "Editor", path: `${APPS}/editor.desktop` }, "Editor"],
  ["its file's name without the ending, as the page kept it", { name: "org.gnome.Calculator", path: `${APPS}/org.gnome.Calculator.desktop` }, "Calculator"],
  ["its file's name with spaces around", { name: " firefox_firefox.desktop ", path: "/home/ana/.local/share/applications/firefox_firefox.desktop" }, "Firefox"],
  ["a flatpak's exported entry", { name: "org.mozilla.Thunderbird.desktop", path: "/var/lib/flatpak/exports/share/applications/org.mozilla.Thunderbird.desktop" }, "Thunderbird Mail"],
  ["an entry whose ending is in capitals", { name: "gimp.DESKTOP", path: `${APPS}/gimp.DESKTOP` }, "GNU Image Manipulation Program"],
  ["an entry whose Name can't be read", { name: "org.example.Gone.desktop", path: `${APPS}/org.example.Gone.desktop` }, "org.example.Gone"],
  ["a name the user gave", { name: "Calc", path: `${APPS}/org.gnome.Calculator.desktop` }, "Calc"],
  ["a name the user gave that ends like a file", { name: "sums.desktop", path: `${APPS}/org.gnome.Calculator.desktop` }, "sums.desktop"],
  ["an executable named by its file", { name: "gedit", path: "/usr/bin/gedit" }, "gedit"],
  ["an entry added with its Name", { name: "Calculator", path: `${APPS}/org.gnome.Calculator.desktop` }, "Calculator"],
];

describe("approved apps an earlier version named by their files", () => {
  it.each(CASES)("%s", async (_what, stored, named) => {
    const host = createFakeHost({ appNames: ENTRY_NAMES, settings: (s) => void (s.tools.approvedApps = [stored]) });
    await nameDesktopEntries(host);
    expect(host.settings.get().tools.approvedApps).toEqual([{ ...stored, name: named === stored.name.trim() ? stored.name : named }]);
  });

  it("are offered to the model by the entries' Names, with the rest of the list as it was", async () => {
    const stored = CASES.map(([, app]) => app);
    const host = createFakeHost({ appNames: ENTRY_NAMES, settings: (s) => void (s.tools.approvedApps = stored) });
    await nameDesktopEntries(host);
    const settings = host.settings.get();
    expect(settings.tools.approvedApps.map((app) => app.path)).toEqual(stored.map((app) => app.path));
    const prompt = buildSystemPrompt({
      settings,
      now: new Date(2026, 0, 5, 10),
      mode: "companion",
      memories: [],
      situational: [],
      expressions: [],
      tools: toolsForGrants(["open_app"]),
    });
    const offered = /Approved apps \(use one of these names exactly\): (.*)\.\n/.exec(prompt)?.[1];
    expect(offered).toBe(
      '"Calculator", "Text Editor", "Editor", "Calculator", "Firefox", "Thunderbird Mail", "GNU Image Manipulation Program", "org.example.Gone", "Calc", "sums", "gedit", "Calculator"',
    );
    expect(prompt).not.toMatch(/org\.gnome|firefox_firefox|\.desktop/i);
  });

  it("leave the settings unwritten when none is named by its file", async () => {
    const kept = CASES.filter(([, app, named]) => app.name === named).map(([, app]) => app);
    const host = createFakeHost({ appNames: ENTRY_NAMES, settings: (s) => void (s.tools.approvedApps = kept) });
    const update = vi.spyOn(host.settings, "update");
    await nameDesktopEntries(host);
    expect(update).not.toHaveBeenCalled();
  });

  it.each([
    [{ name: "x.desktop", path: "/a/x.desktop" }, true],
    [{ name: "x", path: "/a/x.desktop" }, true],
    [{ name: "X", path: "/a/x.desktop" }, false],
    [{ name: "y.desktop", path: "/a/x.desktop" }, false],
    [{ name: "x", path: "/a/x" }, false],
    [{ name: "x.desktop", path: "/a/x.desktop.bak" }, false],
  ])("%j goes by its file: %s", (app, byFile) => {
    expect(namedByFile(app)).toBe(byFile);
  });
});
