import { screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { panelFixture, renderPanel } from "../testing";
import { ChatView } from "../views/chat/ChatView";
import { MemoryView } from "../views/memory/MemoryView";
import { TasksPage } from "../views/tasks/TasksPage";

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

const PAGES = [
  ["chat", () => <ChatView route="chat" />],
  ["memory", () => <MemoryView />],
  ["tasks", () => <TasksPage />],
] as const;

describe("a page whose data lives in mavo.db", () => {
  it.each(PAGES)("%s says at its top, for as long as it is shown, that nothing is saved", async (_name, page) => {
    const fixture = await panelFixture({ withDb: false });
    fixture.host.openDb = () => Promise.reject(new Error("file is not a database"));
    await renderPanel(page(), fixture);
    const line = await screen.findByTestId("database-problem");
    expect(line.textContent).toBe(
      "Mavo can't save conversations or memories right now: its database mavo.db couldn't be opened " +
        "(file is not a database). The file was left as it is.",
    );
    expect(line.parentElement!.firstElementChild).toBe(line);
  });

  it.each(PAGES)("%s says nothing of it with a database", async (_name, page) => {
    const fixture = await panelFixture();
    await renderPanel(page(), fixture);
    await waitFor(() => expect(screen.getByTestId("page").textContent).not.toBe(""));
    expect(screen.queryByTestId("database-problem")).toBeNull();
  });
});
