import { act, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { announced, commands, panelFixture, renderPanel, type PanelFixture } from "../../testing";
import { HistoryView } from "./HistoryView";

async function open(arrange?: (f: PanelFixture) => Promise<void>) {
  const fixture = await panelFixture();
  await arrange?.(fixture);
  await renderPanel(<HistoryView />, fixture);
  await act(async () => undefined);
  return fixture;
}

afterEach(() => {
  window.location.hash = "";
});

const seed = async ({ repo }: PanelFixture) => {
  const a = await repo!.createConversation("Trip to Goa");
  await repo!.addMessage(a, "user", "Plan it");
  await repo!.addMessage(a, "assistant", "Sure");
  await repo!.createConversation("");
};

describe("conversation history", () => {
  it("lists conversations, untitled ones by that word", async () => {
    await open(seed);
    await waitFor(() => expect(screen.getByText("Trip to Goa")).toBeTruthy());
    expect(screen.getByText("Untitled")).toBeTruthy();
    expect(screen.getByText("Trip to Goa").closest("td")?.textContent).toContain(" · 2 messages");
  });

  it.each([
    ["'Continue'", "Continue"],
    ["the conversation's title", "Trip to Goa"],
  ])("%s loads the conversation in the companion and shows the chat", async (_what, button) => {
    const { host, repo } = await open(seed);
    const [goa] = (await repo!.listConversations()).filter((c) => c.title === "Trip to Goa");
    const row = (await screen.findByText("Trip to Goa")).closest("tr")!;
    await act(async () => within(row).getByRole("button", { name: button }).click());
    expect(commands(host)).toEqual([{ type: "load", id: goa.id }]);
    expect(window.location.hash).toBe("#chat");
  });

  it("'Continue' that the host refuses says why and stays on the history", async () => {
    const REFUSED = "The companion window isn't open, so the conversation can't be loaded.";
    const { host } = await open(seed);
    const emit = host.events.emit;
    host.events.emit = (name, payload) => (name === "mavo://chat-command" ? Promise.reject(new Error(REFUSED)) : emit(name, payload));
    window.location.hash = "#history";
    const row = (await screen.findByText("Trip to Goa")).closest("tr")!;
    await act(async () => within(row).getByRole("button", { name: "Continue" }).click());
    expect((await screen.findByRole("alert")).textContent).toBe(REFUSED);
    expect(window.location.hash).toBe("#history");
  });

  it("deleting one asks, deletes and sends no chat command", async () => {
    const { host, repo } = await open(seed);
    const row = (await screen.findByText("Trip to Goa")).closest("tr")!;
    await act(async () => within(row).getByRole("button", { name: "Delete" }).click());
    expect(screen.getByRole("heading", { name: "Delete this conversation?" })).toBeTruthy();
    await act(async () => within(document.querySelector("dialog")!).getByRole("button", { name: "Delete" }).click());
    expect((await repo!.listConversations()).map((c) => c.title)).toEqual([""]);
    expect(commands(host)).toEqual([]);
    expect(announced(host)).toEqual(["conversations"]);
  });

  it("'Clear all history' removes them, then starts a new conversation, then announces", async () => {
    const { host, repo } = await open(seed);
    await screen.findByText("Trip to Goa");
    const order: string[] = [];
    const emit = host.events.emit;
    host.events.emit = async (name, payload) => {
      order.push(`${name} ${JSON.stringify(payload)} (${(await repo!.listConversations()).length} left)`);
      return emit(name, payload);
    };
    await act(async () => screen.getByRole("button", { name: "Clear all history" }).click());
    expect(screen.getByText("Saved memories, tasks and reminders are kept.")).toBeTruthy();
    await act(async () => screen.getByRole("button", { name: "Delete all" }).click());
    expect(order).toEqual([
      'mavo://chat-command {"type":"new"} (0 left)',
      'mavo://data-changed "conversations" (0 left)',
    ]);
    await waitFor(() => expect(screen.getByText("No saved conversations yet.")).toBeTruthy());
    expect((screen.getByRole("button", { name: "Clear all history" }) as HTMLButtonElement).disabled).toBe(true);
  });

  // A delete the database refuses, as a full disk does: SQLite's own sentence comes back.
  it.each([
    ["deleting one", async () => {
      const row = (await screen.findByText("Trip to Goa")).closest("tr")!;
      await act(async () => within(row).getByRole("button", { name: "Delete" }).click());
      await act(async () => within(document.querySelector("dialog")!).getByRole("button", { name: "Delete" }).click());
    }],
    ["clearing all", async () => {
      await act(async () => screen.getByRole("button", { name: "Clear all history" }).click());
      await act(async () => screen.getByRole("button", { name: "Delete all" }).click());
    }],
  ])("%s that the database refuses says why, keeps the rows and sends nothing", async (_, step) => {
    const FULL = "database or disk is full";
    const fixture = await open(seed);
    await screen.findByText("Trip to Goa");
    fixture.db!.raw.exec(`CREATE TRIGGER refuse BEFORE DELETE ON conversations BEGIN SELECT RAISE(ABORT, '${FULL}'); END`);
    await step();
    expect((await screen.findByRole("alert")).textContent).toBe(FULL);
    expect(await fixture.repo!.listConversations()).toHaveLength(2);
    expect(commands(fixture.host)).toEqual([]);
    expect(announced(fixture.host)).toEqual([]);
  });
});
