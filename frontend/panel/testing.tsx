// Rendering a panel page the way the shell mounts it, on the shared fake host
// and, when asked, a real SQLite database in memory.
import { render, screen, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { HostContext, MavoRepository } from "../core";
import { openFtsDb, type TestDb } from "../core/data/test-db";
import { createFakeHost, type FakeHost, type FakeHostOptions } from "../core/testing";
import { ConfirmProvider } from "./shell/confirm";
import { RepositoryProvider, useRepository } from "./shell/repository";

export interface PanelFixture {
  host: FakeHost;
  db: TestDb | null;
  /** The test's own repository on the same database, for arranging and checking rows. */
  repo: MavoRepository | null;
}

export async function panelFixture(options: FakeHostOptions & { withDb?: boolean } = {}): Promise<PanelFixture> {
  const db = options.withDb === false ? null : openFtsDb();
  const host = createFakeHost({ echo: true, ...options, db: db ?? undefined });
  const repo = db ? new MavoRepository(db) : null;
  await repo?.migrate();
  return { host, db, repo };
}

function RepositoryReady({ children, needed }: { children: ReactNode; needed: boolean }) {
  const repo = useRepository();
  return needed && !repo ? null : <>{children}</>;
}

/** Renders `ui` inside the panel's providers; waits for the repository when there is a database. */
export async function renderPanel(ui: ReactNode, fixture: PanelFixture) {
  const result = render(
    <HostContext.Provider value={fixture.host}>
      <ConfirmProvider>
        <RepositoryProvider>
          <RepositoryReady needed={fixture.db !== null}>
            <div data-testid="page">{ui}</div>
          </RepositoryReady>
        </RepositoryProvider>
      </ConfirmProvider>
    </HostContext.Provider>,
  );
  await waitFor(() => screen.getByTestId("page"));
  return result;
}

/** The data-changed keys announced so far, in order. */
export const announced = (host: FakeHost) =>
  host.emitted.filter((e) => e.name === "mavo://data-changed").map((e) => e.payload);

/** The chat commands sent so far, in order. */
export const commands = (host: FakeHost) =>
  host.emitted.filter((e) => e.name === "mavo://chat-command").map((e) => e.payload);

/**
 * Runs `steps` while watching the page: returns "field removed" if `field`
 * ever left it, and "empty text" if `empty` ever showed in it.
 */
export async function watchWhile(field: HTMLElement, empty: string, steps: () => Promise<void>): Promise<string[]> {
  const seen = new Set<string>();
  const observer = new MutationObserver(() => {
    if (!field.isConnected) seen.add("field removed");
    if (document.body.textContent?.includes(empty)) seen.add("empty text");
  });
  observer.observe(document.body, { subtree: true, childList: true, characterData: true });
  try {
    await steps();
  } finally {
    observer.disconnect();
  }
  return [...seen];
}

/** The first value bound to each read whose statement holds `part`, from now on. */
export function firstValuesOf(fixture: PanelFixture, part: string): string[] {
  const asked: string[] = [];
  const select = fixture.db!.select.bind(fixture.db);
  fixture.db!.select = (sql, params) => {
    if (sql.includes(part)) asked.push(String(params?.[0]));
    return select(sql, params);
  };
  return asked;
}
