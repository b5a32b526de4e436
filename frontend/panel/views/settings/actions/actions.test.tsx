import { act, fireEvent, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { EVENTS } from "../../../../core";
import { panelFixture, renderPanel } from "../../../testing";
import { ActionsPage } from "./ActionsPage";
import { statusTone } from "./approved-apps";

const APPS = [
  { name: "Notes", path: "/usr/bin/notes" },
  { name: "Editor", path: "/usr/share/applications/editor.desktop" },
];

async function page(kind: "desktop" | "browser" = "desktop") {
  const fixture = await panelFixture({ kind, settings: (s) => void (s.tools.approvedApps = APPS.map((a) => ({ ...a }))) });
  await renderPanel(<ActionsPage />, fixture);
  return fixture;
}

describe("approved apps", () => {
  it("picking a file already listed keeps one entry, named from the file, at the end", async () => {
    const fixture = await page();
    fixture.host.pickApp = async () => ({ name: "notes", path: "/usr/bin/notes" });
    await act(async () => screen.getByRole("button", { name: "Add an app…" }).click());
    expect(fixture.host.settings.get().tools.approvedApps).toEqual([APPS[1], { name: "notes", path: "/usr/bin/notes" }]);
  });

  it("a cancelled dialog changes nothing; a failing one shows the host's sentence", async () => {
    const fixture = await page();
    await act(async () => screen.getByRole("button", { name: "Add an app…" }).click());
    expect(fixture.host.settings.get().tools.approvedApps).toEqual(APPS);
    fixture.host.pickApp = () => Promise.reject(new Error("The file dialog could not be opened."));
    await act(async () => screen.getByRole("button", { name: "Add an app…" }).click());
    expect(screen.getByRole("alert").textContent).toBe("The file dialog could not be opened.");
  });

  it("a blank name keeps the old one; a new name is stored trimmed", async () => {
    const fixture = await page();
    const [first] = screen.getAllByLabelText("Name Mavo uses for this app") as HTMLInputElement[];
    fireEvent.change(first, { target: { value: "   " } });
    await act(async () => fireEvent.blur(first));
    expect(fixture.host.settings.get().tools.approvedApps[0].name).toBe("Notes");
    expect(first.value).toBe("Notes");
    fireEvent.change(first, { target: { value: " My notes " } });
    await act(async () => fireEvent.blur(first));
    expect(fixture.host.settings.get().tools.approvedApps[0].name).toBe("My notes");
  });

  it.each([
    ["its file's name", "org.gnome.Calculator.desktop"],
    ["that name without its ending", "org.gnome.Calculator"],
  ])("an entry an earlier version named by %s shows the entry's Name, as one added now", async (_what, stored) => {
    const path = "/usr/share/applications/org.gnome.Calculator.desktop";
    const fixture = await panelFixture({
      appNames: { [path]: "Calculator" },
      settings: (s) => void (s.tools.approvedApps = [{ name: stored, path }]),
    });
    await renderPanel(<ActionsPage />, fixture);
    await act(async () => undefined);
    expect((screen.getByLabelText("Name Mavo uses for this app") as HTMLInputElement).value).toBe("Calculator");
    expect(fixture.host.settings.get().tools.approvedApps).toEqual([{ name: "Calculator", path }]);
  });

  it("an entry whose Name can't be read shows its file's name without the ending", async () => {
    const path = "/usr/share/applications/calculator.desktop";
    const fixture = await panelFixture({ settings: (s) => void (s.tools.approvedApps = [{ name: "calculator.desktop", path }]) });
    await renderPanel(<ActionsPage />, fixture);
    await act(async () => undefined);
    expect((screen.getByLabelText("Name Mavo uses for this app") as HTMLInputElement).value).toBe("calculator");
  });

  it("remove drops the entry; without the desktop host adding is disabled", async () => {
    const fixture = await page("browser");
    expect((screen.getByRole("button", { name: "Add an app…" }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => screen.getAllByRole("button", { name: "Remove" })[0].click());
    expect(fixture.host.settings.get().tools.approvedApps).toEqual([APPS[1]]);
  });

  it("turning a permission off leaves the approved list alone", async () => {
    const fixture = await page();
    await act(async () => fireEvent.click(screen.getByRole("switch", { name: /Open approved apps/ })));
    await act(async () => fireEvent.click(screen.getByRole("switch", { name: /Open approved apps/ })));
    expect(fixture.host.settings.get().tools.granted).toEqual(["tasks", "reminders"]);
    expect(fixture.host.settings.get().tools.approvedApps).toEqual(APPS);
    await act(async () => fireEvent.click(screen.getByRole("switch", { name: /Task list/ })));
    expect(fixture.host.settings.get().tools.granted).toEqual(["reminders"]);
  });
});

describe("action history", () => {
  it.each([
    ["executed", "ok"],
    ["denied", "warn"],
    ["failed", "err"],
    ["timeout", "err"],
  ])("status %s has tone %s", (status, tone) => expect(statusTone(status)).toBe(tone));

  it("lists the log newest first and reloads on an actions announcement", async () => {
    const fixture = await page();
    expect(screen.getByText("No actions yet.")).toBeTruthy();
    await fixture.repo!.logAction("open_url", { url: "https://example.org" }, "executed", "Opened");
    await fixture.repo!.logAction("open_app", { name: "Notes" }, "failed: not approved", "");
    await act(async () => fixture.host.deliver(EVENTS.dataChanged, "actions"));
    const cells = screen.getAllByRole("row").slice(-2).map((r) => r.textContent);
    expect(cells[0]).toContain("Open an app: Notes");
    expect(cells[1]).toContain("Open a web page: https://example.org");
    expect(cells.join(" ")).not.toMatch(/open_app|open_url|[{}"]/);
    expect(screen.getByText("failed: not approved").className).toBe("badge err");
  });
});
