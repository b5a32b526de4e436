import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { MemoryItem } from "../../../core";
import { announced, commands, firstValuesOf, panelFixture, renderPanel, watchWhile, type PanelFixture } from "../../testing";
import { memoryDetails } from "./memory-rules";
import { MemoryView } from "./MemoryView";

async function open(options: Parameters<typeof panelFixture>[0] = {}, arrange?: (f: PanelFixture) => Promise<void>) {
  const fixture = await panelFixture(options);
  await arrange?.(fixture);
  await renderPanel(<MemoryView />, fixture);
  await act(async () => undefined);
  return fixture;
}

const saved = () => screen.getByRole("heading", { name: "Saved memories" }).closest("section")!;
const addMemory = async (text: string) => {
  fireEvent.change(screen.getByLabelText("New memory"), { target: { value: text } });
  await act(async () => fireEvent.submit(screen.getByLabelText("New memory").closest("form")!));
};
const press = (name: string, scope: HTMLElement = document.body) =>
  act(async () => within(scope).getByRole("button", { name }).click());

describe("saved memories", () => {
  it("adds a memory even while memory use is off, says so and clears the input", async () => {
    const { host, repo } = await open({ settings: (s) => void (s.memory.enabled = false) });
    await addMemory("I study physics at Pune University");
    expect((await repo!.listMemories()).map((m) => m.content)).toEqual(["I study physics at Pune University"]);
    expect(screen.getByText(/^Got it, I'll remember that you study physics/)).toBeTruthy();
    expect((screen.getByLabelText("New memory") as HTMLInputElement).value).toBe("");
    expect(announced(host)).toEqual(["memories"]);
    await waitFor(() => expect(within(saved()).getByText("I study physics at Pune University")).toBeTruthy());
  });

  it("keeps a rejected memory's text in the input and shows why", async () => {
    const { repo } = await open();
    await addMemory("my password is hunter2");
    expect(await repo!.listMemories()).toEqual([]);
    expect((screen.getByLabelText("New memory") as HTMLInputElement).value).toBe("my password is hunter2");
    expect(document.querySelector(".save-message")?.textContent).toMatch(/password/i);
  });

  it("keeps a learned memory, and an edit confirms it too", async () => {
    const { repo } = await open({}, async ({ repo }) => {
      await repo!.addMemory("Likes green tea", { sourceType: "mavo_learned", userConfirmed: false });
      await repo!.addMemory("Works nights", { sourceType: "mavo_learned", userConfirmed: false });
    });
    const row = (text: string) => within(saved()).getByText(text).closest("tr")!;
    expect(within(row("Likes green tea")).getByText("learned · review")).toBeTruthy();
    expect(row("Likes green tea").textContent).toContain("Mavo learned it from your chat");
    await press("Keep", row("Likes green tea"));
    await waitFor(() => expect(within(row("Likes green tea")).queryByText("learned · review")).toBeNull());

    await press("Edit", row("Works nights"));
    const field = screen.getByLabelText("Edit memory") as HTMLInputElement;
    expect(document.activeElement).toBe(field);
    fireEvent.change(field, { target: { value: "   " } });
    await press("Save", field.closest("tr")!);
    expect(screen.getByLabelText("Edit memory")).toBeTruthy();
    fireEvent.change(field, { target: { value: "Works night shifts" } });
    await press("Save", field.closest("tr")!);
    await waitFor(() => expect(screen.queryByLabelText("Edit memory")).toBeNull());
    const edited = (await repo!.listMemories()).find((m) => m.content === "Works night shifts")!;
    expect(edited.userConfirmed).toBe(true);
    expect(within(row("Works night shifts")).queryByRole("button", { name: "Keep" })).toBeNull();
  });

  it("re-files and deletes a memory", async () => {
    const { repo } = await open({}, async ({ repo }) => void (await repo!.addMemory("Reply in short sentences")));
    const row = within(saved()).getByText("Reply in short sentences").closest("tr")!;
    await act(async () => fireEvent.change(within(row).getByLabelText("Change category"), { target: { value: "preference" } }));
    expect((await repo!.listMemories())[0].category).toBe("preference");
    await waitFor(() => expect(within(saved()).getByText("Preferences", { selector: ".badge" })).toBeTruthy());
    await press("Delete", within(saved()).getByText("Reply in short sentences").closest("tr")!);
    expect(await repo!.listMemories()).toEqual([]);
    await waitFor(() => expect(within(saved()).getByText("Nothing saved yet.")).toBeTruthy());
  });

  it("searches and filters, and says when nothing matches", async () => {
    await open({}, async ({ repo }) => {
      await repo!.addMemory("Allergic to peanuts");
      await repo!.addMemory("Prefers dark mode", { category: "preference" });
    });
    await act(async () => screen.getByRole("button", { name: "Preferences", pressed: false }).click());
    await waitFor(() => expect(within(saved()).queryByText("Allergic to peanuts")).toBeNull());
    expect(within(saved()).getByText("Prefers dark mode")).toBeTruthy();
    await act(async () => screen.getByRole("button", { name: "All" }).click());
    fireEvent.change(screen.getByLabelText("Search memories"), { target: { value: "peanuts" } });
    await waitFor(() => expect(within(saved()).queryByText("Prefers dark mode")).toBeNull());
    expect(within(saved()).getByText("Allergic to peanuts")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Search memories"), { target: { value: "zebra" } });
    await waitFor(() => expect(within(saved()).getByText("No memories match.")).toBeTruthy());
  });
});

/** Memories stored straight to the engine, "memory 1" the oldest; the last one of each five a project note. */
const seedMany = (count: number) => async ({ db }: PanelFixture) => {
  const raw = db!.raw;
  const add = raw.prepare(
    "INSERT INTO memory_items (category, title, content, source_type, created_at, updated_at) VALUES (?, '', ?, 'user_explicit', ?, ?)",
  );
  raw.exec("BEGIN");
  for (let i = 1; i <= count; i++) add.run(i % 5 === 0 ? "project" : "personal", i === 3 ? "Keeps bees on the roof" : `memory ${i}`, i * 1000, i * 1000);
  raw.exec("COMMIT");
};
const contents = () => [...saved().querySelectorAll(".memory-text")].map((m) => m.textContent);

describe("many memories", () => {

  it("reaches memories beyond the first thousand a page at a time, with their count", async () => {
    await open({}, seedMany(1200));
    await waitFor(() => expect(contents()[0]).toBe("memory 1200"));
    expect(contents()).toHaveLength(50);
    expect(within(saved()).getByText("1,200 memories, newest change first.")).toBeTruthy();
    await press("Last", saved());
    await waitFor(() => expect(contents().at(-1)).toBe("memory 1"));
    expect(within(saved()).getByText("1,151–1,200 of 1,200 · page 24 of 24")).toBeTruthy();
    expect((within(saved()).getByRole("button", { name: "Next" }) as HTMLButtonElement).disabled).toBe(true);
    expect(saved().querySelectorAll("tr")).toHaveLength(50);
    await press("Previous", saved());
    await waitFor(() => expect(contents()[0]).toBe("memory 100"));
  });

  it("counts a category and finds an old memory by its words", async () => {
    await open({}, seedMany(1200));
    await waitFor(() => expect(contents()).toHaveLength(50));
    await act(async () => screen.getByRole("button", { name: "Projects", pressed: false }).click());
    await waitFor(() => expect(within(saved()).getByText("240 memories in Projects, newest change first.")).toBeTruthy());
    await act(async () => screen.getByRole("button", { name: "All" }).click());
    fireEvent.change(screen.getByLabelText("Search memories"), { target: { value: "bees" } });
    await waitFor(() => expect(contents()).toEqual(["Keeps bees on the roof"]));
    expect(within(saved()).getByText("1 memory matches, best first.")).toBeTruthy();
  });
});

describe("Memory's search", () => {
  const searchbox = () => screen.getByRole("searchbox", { name: "Search memories" }) as HTMLInputElement;
  const typeInto = (text: string) => fireEvent.change(searchbox(), { target: { value: text } });
  const empties = ["Nothing saved yet.", "No memories match."];
  const emptyShown = () => empties.filter((text) => saved().textContent?.includes(text));

  it.each([
    ["AI", "Works on AI safety", {}],
    ["go", "Is learning Go this year", {}],
    ["C", "Writes C at work", {}],
    ["7B", "Runs a 7B model locally", {}],
    ["東京", "明日は東京に行きます", {}],
    ["서울", "서울에서 만나요", {}],
    ["ข้าว", "ผมชอบกินข้าว", {}],
    ["大阪", "Booked the hotel", { title: "大阪 trip" }],
  ])("finds %j among many memories", async (text, content, extra) => {
    await open({}, async (fixture) => {
      await seedMany(60)(fixture);
      await fixture.repo!.addMemory(content, extra);
      await fixture.repo!.addMemory("Said hello to the Thai neighbours, good morning");
    });
    await waitFor(() => expect(contents()).toHaveLength(50));
    await act(async () => typeInto(text));
    await waitFor(() => expect(contents()).toEqual([content]));
    expect(within(saved()).getByText("1 memory matches, best first.")).toBeTruthy();
  });

  it("says nothing is there only of a list read for what is asked, and keeps the field", async () => {
    await open({}, seedMany(300));
    await waitFor(() => expect(contents()).toHaveLength(50));
    await act(async () => typeInto("zebra"));
    await waitFor(() => expect(emptyShown()).toEqual(["No memories match."]));
    const field = searchbox();
    const seen = await watchWhile(field, "Nothing saved yet.", async () => {
      await act(async () => typeInto(""));
      await act(async () => typeInto("bees"));
      await waitFor(() => expect(contents()).toEqual(["Keeps bees on the roof"]));
      await act(async () => typeInto(""));
      await waitFor(() => expect(contents()).toHaveLength(50));
    });
    expect(seen).toEqual([]);
    expect(searchbox()).toBe(field);
    expect(within(saved()).getByText("300 memories, newest change first.")).toBeTruthy();

    // A category with nothing in it says so; going back to all of them does not say it again while they are read.
    await act(async () => screen.getByRole("button", { name: "Tasks", pressed: false }).click());
    await waitFor(() => expect(emptyShown()).toEqual(["Nothing saved yet."]));
    act(() => screen.getByRole("button", { name: "All", pressed: false }).click());
    expect(emptyShown()).toEqual([]);
    await waitFor(() => expect(contents()).toHaveLength(50));
  });

  it("searches once typing pauses, for the words typed last", async () => {
    const fixture = await open({}, seedMany(60));
    await waitFor(() => expect(contents()).toHaveLength(50));
    const asked = firstValuesOf(fixture, "memory_fts MATCH");
    act(() => {
      for (const text of ["b", "be", "bee", "bees"]) typeInto(text);
    });
    expect(asked).toEqual([]);
    expect(contents()).toHaveLength(50);
    await waitFor(() => expect(contents()).toEqual(["Keeps bees on the roof"]));
    expect(asked).toEqual(['"bees"*']);
  });

  it.each([
    ["the first listing", "", null, /FROM memory_items WHERE \(expires_at/],
    ["a search", "bees", null, /memory_fts MATCH/],
    ["a category", "", "Projects", /AND category = \?/],
  ])("says so when %s cannot be read, not that nothing is there", async (_what, text, category, failing) => {
    const BROKEN = "database disk image is malformed";
    const fixture = await panelFixture();
    await seedMany(8)(fixture);
    const select = fixture.db!.select.bind(fixture.db);
    let broken = text === "" && category === null;
    fixture.db!.select = (sql, params) => (broken && failing.test(sql) ? Promise.reject(new Error(BROKEN)) : select(sql, params));
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    await renderPanel(<MemoryView />, fixture);
    if (!broken) {
      await waitFor(() => expect(contents()).toHaveLength(8));
      broken = true;
      if (text !== "") await act(async () => typeInto(text));
      if (category !== null) await act(async () => screen.getByRole("button", { name: category, pressed: false }).click());
    }
    const alert = await within(saved()).findByRole("alert");
    expect(alert.textContent).toContain(`Mavo couldn't read the saved memories: ${BROKEN}`);
    expect(emptyShown()).toEqual([]);
    broken = false;
    await act(async () => within(alert).getByRole("button", { name: "Try again" }).click());
    const expected = text !== "" ? ["Keeps bees on the roof"] : category !== null ? ["memory 5"] : expect.arrayContaining(["memory 8"]);
    await waitFor(() => expect(contents()).toEqual(expected));
  });

  it("without a database a search says nothing matches, not that it is still searching", async () => {
    await open({ withDb: false });
    await act(async () => typeInto("AI"));
    await waitFor(() => expect(emptyShown()).toEqual(["No memories match."]));
    expect(screen.queryByText("Searching…")).toBeNull();
  });
});

// A write the database refuses, as a full disk does: SQLite's own sentence comes back.
const FULL = "database or disk is full";
const section = (title: string) => screen.getByRole("heading", { name: title }).closest("section")!;
const project = () => screen.getByText("Thesis", { selector: "strong" }).closest(".project") as HTMLElement;

describe("a change the database refuses", () => {
  it.each([
    ["adding a memory", "Saved memories", "INSERT ON memory_items", () => addMemory("Likes green tea")],
    ["deleting a memory", "Saved memories", "DELETE ON memory_items", () => press("Delete", within(saved()).getByText("Works nights").closest("tr")!)],
    ["keeping a learned memory", "Saved memories", "UPDATE ON memory_items", () => press("Keep", within(saved()).getByText("Works nights").closest("tr")!)],
    ["adding a project", "Projects", "INSERT ON projects", async () => {
      fireEvent.change(screen.getByLabelText("New project name"), { target: { value: "Garden app" } });
      await act(async () => fireEvent.submit(screen.getByLabelText("New project name").closest("form")!));
    }],
    ["saving a project", "Projects", "UPDATE ON projects", async () => {
      await press("Edit", project());
      fireEvent.change(screen.getByLabelText("Next steps"), { target: { value: "Write chapter 2" } });
      await press("Save project");
    }],
    ["deleting a project", "Projects", "DELETE ON projects", () => press("Delete", project())],
  ])("%s says why in its card", async (_, title, change, step) => {
    const { db, host } = await open({}, async ({ repo }) => {
      await repo!.addMemory("Works nights", { sourceType: "mavo_learned", userConfirmed: false });
      await repo!.upsertProject("Thesis");
    });
    await waitFor(() => project());
    db!.raw.exec(`CREATE TRIGGER refuse BEFORE ${change} BEGIN SELECT RAISE(ABORT, '${FULL}'); END`);
    await step();
    expect(within(section(title)).getByRole("alert").textContent).toBe(FULL);
    expect(announced(host)).toEqual([]);
    expect(document.querySelector(".save-message")).toBeNull();
  });

  it("a blank edit says why and stays open", async () => {
    await open({}, async ({ repo }) => void (await repo!.addMemory("Works nights")));
    await press("Edit", within(saved()).getByText("Works nights").closest("tr")!);
    fireEvent.change(screen.getByLabelText("Edit memory"), { target: { value: "   " } });
    await press("Save", screen.getByLabelText("Edit memory").closest("tr")!);
    expect(within(saved()).getByRole("alert").textContent).toBe("Memory is empty");
    expect(screen.getByLabelText("Edit memory")).toBeTruthy();
  });
});

describe("the memory hint", () => {
  const memory = (updatedAfterMs: number): MemoryItem => ({
    id: 1,
    category: "personal",
    title: "",
    content: "x",
    sourceType: "import",
    sourceReference: null,
    projectId: 3,
    createdAt: Date.UTC(2026, 1, 1, 12),
    updatedAt: Date.UTC(2026, 1, 1, 12) + updatedAfterMs,
    lastAccessedAt: null,
    expiresAt: null,
    userConfirmed: true,
    sensitivity: "normal",
    accessCount: 0,
  });
  const project = { id: 3, name: "Thesis", goals: "", technologies: "", status: "", nextSteps: "", blockers: "", createdAt: 0, updatedAt: 0 };

  it.each([
    [800, false],
    [2000, true],
  ])("an update %i ms after saving shows as an edit: %s", (after, edited) => {
    const text = memoryDetails(memory(after), [project]);
    expect(text.includes(" · edited ")).toBe(edited);
    expect(text.startsWith(" · project Thesis · Imported · saved ")).toBe(true);
    expect(text.endsWith(" · last used never (0×)")).toBe(true);
  });
});

describe("projects and wiping", () => {
  it("adds, edits and deletes a project", async () => {
    const { repo } = await open();
    fireEvent.change(screen.getByLabelText("New project name"), { target: { value: "Garden app" } });
    await act(async () => fireEvent.submit(screen.getByLabelText("New project name").closest("form")!));
    await waitFor(() => expect(screen.getByText("No details yet.")).toBeTruthy());
    await press("Edit", screen.getByText("Garden app").closest(".project") as HTMLElement);
    fireEvent.change(screen.getByLabelText("Next steps"), { target: { value: "Water sensor" } });
    await press("Save project");
    await waitFor(() => expect(screen.getByText("Next: Water sensor")).toBeTruthy());
    expect((await repo!.listProjects())[0].nextSteps).toBe("Water sensor");
  });

  it("keeps an open project's unsaved changes while another one is edited", async () => {
    const { repo } = await open({}, async ({ repo }) => {
      await repo!.upsertProject("Thesis");
      await repo!.upsertProject("Garden app");
    });
    const block = (name: string) => screen.getByText(name, { selector: "strong" }).closest(".project") as HTMLElement;
    await waitFor(() => block("Garden app"));
    await press("Edit", block("Thesis"));
    fireEvent.change(within(block("Thesis")).getByLabelText("Next steps"), { target: { value: "Write chapter 2" } });
    await press("Edit", block("Garden app"));
    fireEvent.change(within(block("Garden app")).getByLabelText("Blockers"), { target: { value: "No sensor yet" } });
    expect((within(block("Thesis")).getByLabelText("Next steps") as HTMLInputElement).value).toBe("Write chapter 2");
    await press("Save project", block("Thesis"));
    await waitFor(() => expect(screen.getByText("Next: Write chapter 2")).toBeTruthy());
    expect((within(block("Garden app")).getByLabelText("Blockers") as HTMLInputElement).value).toBe("No sensor yet");
    await press("Save project", block("Garden app"));
    await waitFor(() => expect(screen.getByText("Blocked by: No sensor yet")).toBeTruthy());
    const stored = Object.fromEntries((await repo!.listProjects()).map((p) => [p.name, [p.nextSteps, p.blockers]]));
    expect(stored).toEqual({ Thesis: ["Write chapter 2", ""], "Garden app": ["", "No sensor yet"] });
  });

  it("'Delete all memories' keeps conversations, tasks and reminders and removes every project", async () => {
    const { host, repo } = await open({}, async ({ repo }) => {
      await repo!.addMemory("Likes jazz");
      await repo!.upsertProject("Thesis");
      await repo!.upsertProject("Garden app");
      await repo!.addTask("Buy soil");
      await repo!.addReminder("Call", Date.now() + 3_600_000);
      await repo!.addMessage(await repo!.createConversation("Hello"), "user", "Hi");
    });
    await press("Delete all memories");
    expect(screen.getByRole("heading", { name: "Delete all memories?" })).toBeTruthy();
    await press("Delete memories");
    expect(await repo!.listMemories()).toEqual([]);
    expect(await repo!.listProjects()).toEqual([]);
    expect(await repo!.listTasks()).toHaveLength(1);
    expect(await repo!.listReminders()).toHaveLength(1);
    expect(await repo!.listConversations()).toHaveLength(1);
    expect(announced(host)).toEqual(["memories"]);
  });

  it("'Delete all data' wipes, starts a new conversation and announces every kind of data", async () => {
    const { host, repo } = await open({}, async ({ repo }) => void (await repo!.addTask("Buy soil")));
    await press("Delete all data");
    // Keys are not data Mavo deletes here: the question says where they stay.
    expect(screen.getByText(/API keys stay in the system keyring/)).toBeTruthy();
    await press("Delete everything");
    expect(await repo!.listTasks()).toEqual([]);
    expect(commands(host)).toEqual([{ type: "new" }]);
    expect(announced(host)).toEqual(["memories", "conversations", "tasks", "reminders", "actions"]);
  });

  it("a cancelled question deletes nothing", async () => {
    const { repo } = await open({}, async ({ repo }) => void (await repo!.addMemory("Likes jazz")));
    await press("Delete all memories");
    await press("Cancel");
    expect(await repo!.listMemories()).toHaveLength(1);
  });

  it("without a database the data buttons are disabled and the list is empty", async () => {
    await open({ withDb: false });
    for (const name of ["Export data", "Delete all memories", "Delete all data", "Add"])
      expect((screen.getByRole("button", { name }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("Nothing saved yet.")).toBeTruthy();
  });
});
