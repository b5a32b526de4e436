import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { announced, commands, firstValuesOf, panelFixture, renderPanel, watchWhile, type PanelFixture } from "../../testing";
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

/** Conversations stored straight to the engine, one message each, "Chat 1" the oldest. */
function seedMany(count: number) {
  return async ({ db }: PanelFixture) => {
    const raw = db!.raw;
    const addConversation = raw.prepare("INSERT INTO conversations (title, created_at, updated_at) VALUES (?, ?, ?)");
    const addMessage = raw.prepare("INSERT INTO messages (conversation_id, role, content, created_at) VALUES (?, 'user', ?, ?)");
    raw.exec("BEGIN");
    for (let i = 1; i <= count; i++) {
      const id = Number(addConversation.run(i === 5 ? "Harbour walk" : `Chat ${i}`, i * 1000, i * 1000).lastInsertRowid);
      addMessage.run(id, i === 7 ? "the lighthouse on the cliff" : `words of chat ${i}`, i * 1000);
    }
    raw.exec("COMMIT");
  };
}

const titles = () => [...document.querySelectorAll(".conversation-title")].map((b) => b.textContent);

describe("a long history", () => {
  it("reaches every conversation a page at a time, with their count", async () => {
    await open(seedMany(2000));
    await waitFor(() => expect(titles()[0]).toBe("Chat 2000"));
    expect(titles()).toHaveLength(50);
    expect(screen.getByText("2,000 saved conversations, newest first.")).toBeTruthy();
    const next = screen.getByRole("button", { name: "Next" });
    for (let page = 2; page <= 3; page++) await act(async () => next.click());
    await waitFor(() => expect(titles()[0]).toBe("Chat 1900"));
    expect(screen.getByText("101–150 of 2,000 · page 3 of 40")).toBeTruthy();
    expect(document.querySelectorAll("tr")).toHaveLength(50);
  });

  it.each([
    ["its title", "harbour", ["Harbour walk"]],
    ["what was said in it", "lighthouse", ["Chat 7"]],
  ])("finds a conversation beyond the first hundred by %s", async (_what, text, expected) => {
    await open(seedMany(300));
    await waitFor(() => expect(titles()).toHaveLength(50));
    const search = screen.getByRole("searchbox", { name: "Search conversations" });
    await act(async () => fireEvent.change(search, { target: { value: text } }));
    await waitFor(() => expect(titles()).toEqual(expected));
    expect(screen.getByText(/^1 conversation matches/)).toBeTruthy();
  });

  it("says so when nothing matches, and keeps the empty text for an empty store", async () => {
    await open(seedMany(3));
    await waitFor(() => expect(titles()).toHaveLength(3));
    await act(async () => fireEvent.change(screen.getByRole("searchbox"), { target: { value: "zebra" } }));
    await waitFor(() => expect(screen.getByText("No conversations match.")).toBeTruthy());
    expect(screen.queryByText("No saved conversations yet.")).toBeNull();
  });

  it("shows a loading state, never the empty text, on the way to the rows", async () => {
    const seen = new Set<string>();
    const observer = new MutationObserver(() => {
      if (document.body.textContent?.includes("No saved conversations yet.")) seen.add("empty");
      if (document.body.textContent?.includes("Loading conversations…")) seen.add("loading");
    });
    observer.observe(document.body, { subtree: true, childList: true, characterData: true });
    try {
      await open(seedMany(3));
      await waitFor(() => expect(titles()).toHaveLength(3));
    } finally {
      observer.disconnect();
    }
    expect([...seen]).toEqual(["loading"]);
  });
});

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

describe("History's search", () => {
  const searchbox = () => screen.getByRole("searchbox", { name: "Search conversations" }) as HTMLInputElement;
  const typeInto = (text: string) => fireEvent.change(searchbox(), { target: { value: text } });

  /** Conversations titled "Chat n" whose one message says the given line. */
  function said(lines: string[], filler = 0) {
    return async (fixture: PanelFixture) => {
      await seedMany(filler)(fixture);
      for (const [i, line] of lines.entries()) {
        const id = await fixture.repo!.createConversation(`Said ${i + 1}`);
        await fixture.repo!.addMessage(id, "assistant", line);
      }
    };
  }

  it.each([
    ["AI", "What do you think about AI?"],
    ["go", "I'm learning Go this year"],
    ["R", "Should I learn R or Rust?"],
    ["7B", "Is a 7B model enough?"],
    ["東京", "明日は東京に行きます"],
    ["서울", "서울에서 만나요"],
    ["ข้าว", "ผมชอบกินข้าว"],
  ])("finds %j in what was said", async (text, line) => {
    await open(said([line, "I said good morning to everyone"], 60));
    await waitFor(() => expect(titles()).toHaveLength(50));
    await act(async () => typeInto(text));
    await waitFor(() => expect(titles()).toEqual(["Said 1"]));
    expect(screen.getByText(/^1 conversation matches/)).toBeTruthy();
  });

  it("keeps the field while the list reloads after a search that matched nothing, and takes the next word", async () => {
    await open(seedMany(300));
    await waitFor(() => expect(titles()).toHaveLength(50));
    await act(async () => typeInto("zebra"));
    await waitFor(() => expect(screen.getByText("No conversations match.")).toBeTruthy());
    const field = searchbox();
    const seen = await watchWhile(field, "No saved conversations yet.", async () => {
      await act(async () => typeInto(""));
      await act(async () => typeInto("lighthouse"));
      await waitFor(() => expect(titles()).toEqual(["Chat 7"]));
      await act(async () => typeInto(""));
      await waitFor(() => expect(titles()).toHaveLength(50));
    });
    expect(seen).toEqual([]);
    expect(searchbox()).toBe(field);
    expect(screen.getByText("300 saved conversations, newest first.")).toBeTruthy();
  });

  it("searches once typing pauses, for the words typed last", async () => {
    const fixture = await open(seedMany(60));
    await waitFor(() => expect(titles()).toHaveLength(50));
    const asked = firstValuesOf(fixture, "title LIKE");
    act(() => {
      for (const text of ["h", "ha", "har", "harb", "harbour"]) typeInto(text);
    });
    expect(asked).toEqual([]);
    expect(titles()).toHaveLength(50);
    await waitFor(() => expect(titles()).toEqual(["Harbour walk"]));
    expect(asked).toEqual(["%harbour%"]);
  });

  it.each([
    ["the first listing", "", /FROM conversations c ORDER BY/],
    ["a search", "lighthouse", /FROM messages|message_fts/],
  ])("says so when %s cannot be read, not that nothing is there", async (_what, text, failing) => {
    const BROKEN = "database disk image is malformed";
    const fixture = await panelFixture();
    await seedMany(8)(fixture);
    const select = fixture.db!.select.bind(fixture.db);
    let broken = text === "";
    fixture.db!.select = (sql, params) => (broken && failing.test(sql) ? Promise.reject(new Error(BROKEN)) : select(sql, params));
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    await renderPanel(<HistoryView />, fixture);
    if (text !== "") {
      await waitFor(() => expect(titles()).toHaveLength(8));
      broken = true;
      await act(async () => typeInto(text));
    }
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain(`Mavo couldn't read the saved conversations: ${BROKEN}`);
    expect(screen.queryByText("No conversations match.")).toBeNull();
    expect(screen.queryByText("No saved conversations yet.")).toBeNull();
    broken = false;
    await act(async () => within(alert).getByRole("button", { name: "Try again" }).click());
    await waitFor(() => expect(titles()).toEqual(text === "" ? expect.arrayContaining(["Chat 8"]) : ["Chat 7"]));
  });
});
