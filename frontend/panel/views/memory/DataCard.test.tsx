import { act, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { formatBytes, type ExportHooks } from "../../../core";
import { panelFixture, renderPanel } from "../../testing";
import { DataCard } from "./DataCard";

/** A promise the test settles. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((yes, no) => ((resolve = yes), (reject = no)));
  return { promise, resolve, reject };
}

/** The panel with a host whose dialog and writing the test lets through, step by step. */
async function exporting() {
  const fixture = await panelFixture({ saveAnswer: true });
  const dialog = deferred<string | null>();
  const written = deferred<number>();
  const asked: string[] = [];
  let told: ExportHooks | null = null;
  fixture.host.exportData = async (defaultPath, hooks) => {
    asked.push(defaultPath);
    const name = await dialog.promise;
    if (name === null) return null;
    hooks.chosen(name);
    told = hooks;
    return { name, bytes: await written.promise };
  };
  await renderPanel(<DataCard />, fixture);
  await act(async () => screen.getByRole("button", { name: "Export data" }).click());
  const progress = (done: number, total: number) => act(async () => told!.progress(done, total));
  return { dialog, written, asked, progress };
}

const exportButton = () => screen.getByRole("button", { name: "Export data" }) as HTMLButtonElement;

describe("the export as the user sees it", () => {
  it("says at once what happens, shows its progress while writing, then the file's name and size", async () => {
    const { dialog, written, asked, progress } = await exporting();
    expect(asked).toEqual([expect.stringMatching(/^mavo-export-\d{4}-\d{2}-\d{2}\.json$/)]);
    // While the dialog is open.
    expect(screen.getByRole("status").textContent).toBe("Choose where to save your data.");
    expect(exportButton().disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Delete all data" }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => dialog.resolve("my-export.json"));
    expect(screen.getByRole("progressbar", { name: "Export progress" }).getAttribute("aria-valuenow")).toBe("0");
    expect(screen.getByRole("status").textContent).toBe("Exporting your data… 0%");
    // The line and the bar say one number.
    for (const [done, total, percent] of [
      [1234, 5000, 25],
      [1, 3, 33],
      [5, 1000, 1],
    ] as const) {
      await progress(done, total);
      expect(screen.getByRole("status").textContent).toBe(`Exporting your data… ${percent}%`);
      expect(screen.getByRole("progressbar", { name: "Export progress" }).getAttribute("aria-valuenow")).toBe(String(percent));
    }
    await act(async () => written.resolve(97_123_456));
    await waitFor(() => expect(screen.getByRole("status").textContent).toBe("Saved my-export.json (93 MB)."));
    expect(formatBytes(97_123_456)).toBe("93 MB");
    expect(screen.queryByRole("progressbar")).toBeNull();
    expect(exportButton().disabled).toBe(false);
  });

  it("a file that cannot be written says why", async () => {
    const { dialog, written } = await exporting();
    await act(async () => dialog.resolve("my-export.json"));
    await act(async () => written.reject(new Error("The file my-export.json could not be saved.")));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("The file my-export.json could not be saved."));
    expect(screen.queryByRole("progressbar")).toBeNull();
    expect(exportButton().disabled).toBe(false);
  });

  it("a cancelled dialog leaves nothing on screen", async () => {
    const { dialog } = await exporting();
    await act(async () => dialog.resolve(null));
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.queryByRole("progressbar")).toBeNull();
    expect(exportButton().disabled).toBe(false);
  });
});
