import initSqlJs from "sql.js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createBrowserHost } from "./browser-host";
import { EventBus } from "./event-bus";
import { LocalSettingsStore } from "../settings/local-settings-store";
import { defaultSettings, type Settings } from "../settings/settings";

const make = () => createBrowserHost({ loadSql: () => initSqlJs() });

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

function storageEvent(newValue: string | null, key = "mavo.settings") {
  window.dispatchEvent(new StorageEvent("storage", { key, newValue }));
}

describe("LocalSettingsStore", () => {
  it.each([
    ["nothing stored", null],
    ["text that does not parse", "{oops"],
    ["null", "null"],
  ])("gives the defaults with %s", (_name, stored) => {
    if (stored !== null) localStorage.setItem("mavo.settings", stored);
    expect(new LocalSettingsStore().get()).toEqual(defaultSettings());
  });

  it("loads, updates and stores the normalized value, telling its listeners once", async () => {
    localStorage.setItem("mavo.settings", JSON.stringify({ voice: { rate: 9 } }));
    const store = new LocalSettingsStore();
    expect(store.get().voice.rate).toBe(2);
    const seen: Settings[] = [];
    store.subscribe((s) => seen.push(s));
    await store.update((s) => void (s.personality.name = "Nova"));
    expect(seen).toHaveLength(1);
    expect(JSON.parse(localStorage.getItem("mavo.settings")!).personality.name).toBe("Nova");
  });

  it("takes another tab's change from the storage event, normalized; ignores removal and junk", () => {
    const store = new LocalSettingsStore();
    const seen: Settings[] = [];
    store.subscribe((s) => seen.push(s));
    storageEvent(JSON.stringify({ ai: { contextSize: 1 } }));
    storageEvent(null);
    storageEvent("{not json");
    storageEvent(JSON.stringify({ ai: { contextSize: 9000 } }), "mavo.other");
    expect(seen.map((s) => s.ai.contextSize)).toEqual([512]);
    expect(store.get().ai.contextSize).toBe(512);
  });

  it("applies an update to what storage holds now, not to a stale copy", async () => {
    const panel = new LocalSettingsStore();
    const companion = new LocalSettingsStore();
    await panel.update((s) => void (s.personality.name = "Nova"));
    // No storage event has reached the companion's copy.
    await companion.update((s) => void (s.companion.position = { x: 1, y: 2 }));
    const stored = JSON.parse(localStorage.getItem("mavo.settings")!) as Settings;
    expect(stored.personality.name).toBe("Nova");
    expect(stored.companion.position).toEqual({ x: 1, y: 2 });
  });

  it("keeps the change when storage refuses the write, and a throwing mutator changes nothing", async () => {
    const store = new LocalSettingsStore();
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("QuotaExceededError");
    });
    await store.update((s) => void (s.sleep.asleep = true));
    expect(store.get().sleep.asleep).toBe(true);
    await expect(store.update(() => {
      throw new Error("nope");
    })).rejects.toThrow("nope");
    expect(store.get().sleep.asleep).toBe(true);
  });
});

describe("EventBus", () => {
  it("reaches local handlers directly and another page through the channel, once each", async () => {
    const companion = new EventBus("mavo-test");
    const panel = new EventBus("mavo-test");
    const local: unknown[] = [];
    const remote: unknown[] = [];
    companion.listen("mavo://data-changed", (p) => local.push(p));
    const stop = panel.listen("mavo://data-changed", (p) => remote.push(p));
    companion.emit("mavo://data-changed", "tasks");
    await vi.waitFor(() => expect(remote).toEqual(["tasks"]));
    expect(local).toEqual(["tasks"]);
    stop();
    companion.emit("mavo://data-changed", "memories");
    await new Promise((r) => setTimeout(r, 20));
    expect(remote).toEqual(["tasks"]);
    expect(local).toEqual(["tasks", "memories"]);
    companion.channel?.close();
    panel.channel?.close();
  });
});

describe("createBrowserHost", () => {
  it("offers the desktop-only features as plain sentences", async () => {
    const host = await make();
    expect(host.kind).toBe("browser");
    await expect(host.secrets.set("openai", "k")).rejects.toThrow("Saving API keys is only available in the desktop app.");
    await expect(host.system.capture()).rejects.toThrow("Screen capture is only available in the desktop app.");
    await expect(host.openApp("x")).rejects.toThrow("Opening apps is only available in the desktop app.");
    await expect(host.web.fetch("https://example.org")).rejects.toThrow(
      "Reading web pages needs the Mavo desktop app.",
    );
    expect(await host.secrets.status("openai")).toBeNull();
    expect(host.speech).toBeNull();
    expect(await host.system.info()).toMatchObject({ availableMemoryBytes: 0, os: "Browser preview" });
  });

  it.each([
    ["https://example.org", true],
    ["HTTPS://EXAMPLE.ORG", true],
    ["http://example.org", true],
    ["mailto:someone@example.org", false],
    ["javascript:alert(1)", false],
    ["file:///etc/passwd", false],
  ])("web.open and openUrl open %s: %s", async (url, opens) => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    const host = await make();
    for (const call of [host.web.open, host.openUrl]) {
      if (opens) await call(url);
      else await expect(call(url)).rejects.toThrow("Only web links can be opened");
    }
    expect(open).toHaveBeenCalledTimes(opens ? 2 : 0);
    if (opens) expect(open.mock.calls[0][2]).toContain("noopener");
  });

  it("opens the panel in its named window, with the route as fragment", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    const host = await make();
    await host.window.openPanel("memory");
    await host.window.openPanel();
    expect(open.mock.calls).toEqual([
      ["/panel.html#memory", "mavo-panel"],
      ["/panel.html", "mavo-panel"],
    ]);
  });

  it("runs SQL in memory and keeps one handle", async () => {
    const host = await make();
    const db = await host.openDb();
    expect(await host.openDb()).toBe(db);
    await db.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)");
    expect(await db.execute("INSERT INTO t (name) VALUES (?)", ["a"])).toEqual({ rowsAffected: 1, lastInsertId: 1 });
    expect(await db.execute("INSERT INTO t (name) VALUES (?)", ["b"])).toEqual({ rowsAffected: 1, lastInsertId: 2 });
    expect(await db.select("SELECT id, name FROM t WHERE name = ?", ["b"])).toEqual([{ id: 2, name: "b" }]);
    expect(await db.select("SELECT * FROM t WHERE id > 10")).toEqual([]);
    await expect(db.select("SELECT nope FROM t")).rejects.toThrow(/no such column/);
  });
});
