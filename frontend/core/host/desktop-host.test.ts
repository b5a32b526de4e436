import { beforeEach, describe, expect, it } from "vitest";
import { appNameFromPath } from "../engine/app-names";
import { createDesktopHost, invokeCommand, type ShellBridge } from "./desktop-host";
import type { HostApi } from "./host-api";

type Answer = unknown | ((args: Record<string, unknown>) => unknown);

/** A host that answers commands from a table and records every call. */
function fakeHost(answers: Record<string, Answer> = {}) {
  const calls: { name: string; args: unknown; headers: Headers; body: BodyInit | null | undefined }[] = [];
  const table: Record<string, Answer> = {
    "plugin:store|load": 1,
    "plugin:store|get": [null, false],
    ...answers,
  };
  const fetchFn = (async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input);
    expect(url.startsWith("ipc://localhost/")).toBe(true);
    const name = decodeURIComponent(url.slice("ipc://localhost/".length));
    const headers = new Headers(init?.headers);
    const json = headers.get("content-type") === "application/json";
    const args = json ? JSON.parse(String(init?.body)) : null;
    calls.push({ name, args, headers, body: init?.body });
    if (!(name in table)) return new Response(null, { status: 200, headers: { "content-type": "application/json" } });
    const entry = table[name];
    const value = await (typeof entry === "function" ? entry(args) : entry);
    if (value instanceof Response) return value;
    return new Response(JSON.stringify(value), { status: 200, headers: { "content-type": "application/json" } });
  }) as typeof fetch;
  const listeners = new Map<string, Set<(e: { event: string; payload: unknown }) => void>>();
  const channels = new Map<string, (m: unknown) => void>();
  let n = 0;
  const shell = (label: "companion" | "panel"): ShellBridge => ({
    label,
    channel(onMessage) {
      const ref = `__CHANNEL__:${++n}`;
      channels.set(ref, onMessage);
      return ref;
    },
    closeChannel: (ref) => void channels.delete(ref),
    listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return () => set.delete(handler);
    },
  });
  const dispatch = (event: string, payload: unknown) => {
    for (const handler of listeners.get(event) ?? []) handler({ event, payload });
  };
  const names = () => calls.map((c) => c.name);
  return { fetchFn, shell, calls, names, dispatch, channels };
}

const failure = (status: number, text: string) =>
  new Response(text, { status, headers: { "content-type": "text/plain; charset=utf-8" } });

describe("invokeCommand", () => {
  it("rejects with the host's sentence", async () => {
    const host = fakeHost({ nope: failure(404, "Command nope not found") });
    await expect(invokeCommand(host.fetchFn, "nope")).rejects.toThrow("Command nope not found");
  });

  it("encodes plugin operation names and answers null for an empty body", async () => {
    const host = fakeHost();
    expect(await invokeCommand(host.fetchFn, "plugin:store|save", { rid: 1 })).toBeNull();
    expect(host.calls[0].name).toBe("plugin:store|save");
  });
});

describe("appNameFromPath", () => {
  it.each([
    ["C:\\Tools\\Editor.EXE", "Editor"],
    ["C:\\Tools\\Shortcut.lnk", "Shortcut"],
    ["/usr/bin/gedit", "gedit"],
    ["C:\\Tools\\archive.exe.zip", "archive.exe.zip"],
    ["plain", "plain"],
  ])("%s gives %s", (path, name) => {
    expect(appNameFromPath(path)).toBe(name);
  });
});

describe("createDesktopHost", () => {
  let host: ReturnType<typeof fakeHost>;
  beforeEach(() => {
    host = fakeHost();
  });

  const make = (label: "companion" | "panel" = "companion") => createDesktopHost(host.shell(label), host.fetchFn);

  it("loads the settings file before it is ready", async () => {
    const api = await make();
    expect(api.kind).toBe("desktop");
    expect(host.calls.slice(0, 2).map((c) => [c.name, c.args])).toEqual([
      ["plugin:store|load", { path: "settings.json" }],
      ["plugin:store|get", { rid: 1, key: "settings" }],
    ]);
  });

  it("passes on what the host had to tell the user at its start", async () => {
    expect((await make()).startupNotices).toEqual([]);
    const shell = { ...host.shell("panel"), notices: ["Kept as /x/settings.json.damaged-1."] };
    expect((await createDesktopHost(shell, host.fetchFn)).startupNotices).toEqual(["Kept as /x/settings.json.damaged-1."]);
  });

  it("knows whether a tray host shows the icon from the page's start and from every word since", async () => {
    expect((await make()).trayIcon!.get()).toBe(true);
    const api = await createDesktopHost({ ...host.shell("panel"), trayIcon: false }, host.fetchFn);
    const seen: boolean[] = [];
    api.trayIcon!.subscribe(() => seen.push(api.trayIcon!.get()));
    expect(api.trayIcon!.get()).toBe(false);
    host.dispatch("mavo://tray-icon", true);
    host.dispatch("mavo://tray-icon", true);
    host.dispatch("mavo://tray-icon", false);
    expect(seen).toEqual([true, false]);
  });

  it("shows and focuses the panel, but shows the companion without focus", async () => {
    const api = await make();
    host.calls.length = 0;
    await api.window.show("panel");
    await api.window.show();
    await api.window.show("nowhere");
    expect(host.calls.map((c) => [c.name, c.args])).toEqual([
      ["plugin:window|show", { label: "panel" }],
      ["plugin:window|set_focus", { label: "panel" }],
      ["plugin:window|show", { label: "companion" }],
    ]);
  });

  it.each([
    [true, { x: 400, y: 150, width: 1000, height: 700 }],
    [false, null],
  ])("reads the panel's rectangle only while it is on screen (shown %s)", async (shown, area) => {
    host = fakeHost({
      "plugin:window|is_visible": shown,
      "plugin:window|outer_position": { x: 400, y: 150 },
      "plugin:window|outer_size": { width: 1000, height: 700 },
    });
    const api = await make();
    host.calls.length = 0;
    expect(await api.window.panelArea()).toEqual(area);
    expect(host.calls.every((c) => (c.args as { label: string }).label === "panel")).toBe(true);
  });

  it("asks whether Ollama is there without starting it", async () => {
    const api = await make();
    host.calls.length = 0;
    await api.system.hasOllama();
    await api.system.startOllama();
    expect(host.calls.map((c) => [c.name, c.args])).toEqual([
      ["ollama_start", { lookOnly: true }],
      ["ollama_start", {}],
    ]);
  });

  it("opens the database once however often it is asked", async () => {
    host = fakeHost({
      "plugin:sql|load": "sqlite:mavo.db",
      "plugin:sql|execute": [1, 7],
      "plugin:sql|select": [{ id: 7 }],
    });
    const api = await make();
    const [a, b] = await Promise.all([api.openDb(), api.openDb()]);
    expect(a).toBe(b);
    expect(host.names().filter((n) => n === "plugin:sql|load")).toHaveLength(1);
    expect(await a.execute("INSERT INTO t VALUES (?)", [1])).toEqual({ rowsAffected: 1, lastInsertId: 7 });
    expect(await a.select("SELECT id FROM t")).toEqual([{ id: 7 }]);
    expect(host.calls.at(-1)?.args).toEqual({ db: "sqlite:mavo.db", query: "SELECT id FROM t", values: [] });
  });

  it("sends the sample array's own bytes with the model header", async () => {
    host = fakeHost({ stt_transcribe: { text: "hi", ms: 1, threads: 2 } });
    const api = await make();
    const backing = new Float32Array([9, 0.5, -1, 9]);
    await api.speech!.transcribe("base.en", backing.subarray(1, 3));
    const call = host.calls.at(-1)!;
    expect(call.headers.get("content-type")).toBe("application/octet-stream");
    expect(call.headers.get("x-mavo-model")).toBe("base.en");
    expect(new Float32Array(call.body as ArrayBuffer)).toEqual(new Float32Array([0.5, -1]));
  });

  it("notifies only with permission, asking once when not yet granted", async () => {
    for (const [granted, answer, shown] of [
      [true, "granted", true],
      [false, "granted", true],
      [false, "denied", false],
    ] as const) {
      host = fakeHost({
        "plugin:notification|is_permission_granted": granted,
        "plugin:notification|request_permission": answer,
      });
      await (await make()).notify("Reminder", "Stretch");
      expect(host.names().includes("plugin:notification|request_permission")).toBe(!granted);
      expect(host.names().includes("plugin:notification|notify")).toBe(shown);
    }
  });

  it("picks an app through the dialogs, and a cancelled export dialog writes nothing", async () => {
    host = fakeHost({ "plugin:dialog|open": "C:\\Tools\\Editor.EXE", "plugin:dialog|save": null });
    const api = await make();
    expect(await api.pickApp()).toEqual({ name: "Editor", path: "C:\\Tools\\Editor.EXE" });
    // A desktop entry is named by the host from its own Name.
    host = fakeHost({
      "plugin:dialog|open": "/usr/share/applications/org.gnome.Calculator.desktop",
      app_display_name: "Calculator",
    });
    expect(await (await make()).pickApp()).toEqual({ name: "Calculator", path: "/usr/share/applications/org.gnome.Calculator.desktop" });
    const told: unknown[] = [];
    const hooks = { chosen: (name: string) => told.push(name), progress: () => told.push("progress"), pageText: async () => "{}" };
    expect(await api.exportData("mavo-export.json", hooks)).toBeNull();
    expect(told).toEqual([]);
    expect(host.names()).not.toContain("data_export");
  });

  it("has the host write the export to the chosen file, telling its progress, and never builds it in the page", async () => {
    const path = "/home/ann/Documents/mavo-export-2026-12-17.json";
    host = fakeHost({
      "plugin:dialog|save": path,
      data_export: (args: Record<string, unknown>) => {
        const progress = host.channels.get(String(args.onProgress))!;
        progress({ done: 0, total: 40 });
        progress({ done: 40, total: 40 });
        return { bytes: 123_456 };
      },
    });
    const api = await make("panel");
    const told: unknown[] = [];
    const hooks = {
      chosen: (name: string) => told.push(["chosen", name]),
      progress: (done: number, total: number) => told.push([done, total]),
      pageText: async () => {
        throw new Error("the page made the file");
      },
    };
    expect(await api.exportData("mavo-export-2026-12-17.json", hooks)).toEqual({
      name: "mavo-export-2026-12-17.json",
      bytes: 123_456,
    });
    expect(told).toEqual([["chosen", "mavo-export-2026-12-17.json"], [0, 40], [40, 40]]);
    expect(host.calls.find((c) => c.name === "plugin:dialog|save")!.args).toEqual({
      defaultPath: "mavo-export-2026-12-17.json",
      filters: [{ name: "JSON", extensions: ["json"] }],
    });
    expect(host.calls.find((c) => c.name === "data_export")!.args).toMatchObject({ path });
    expect(host.channels.size).toBe(0);
  });

  describe("web.fetch", () => {
    it("fails an already aborted signal without calling the host", async () => {
      const api = await make();
      const controller = new AbortController();
      controller.abort();
      await expect(api.web.fetch("https://example.org", controller.signal)).rejects.toMatchObject({
        name: "AbortError",
        message: "Cancelled",
      });
      expect(host.names()).not.toContain("web_fetch");
    });

    it("cancels on abort under the same id and reports the abort", async () => {
      let rejectFetch: (r: Response) => void = () => undefined;
      host = fakeHost({ web_fetch: () => new Promise<Response>((resolve) => (rejectFetch = resolve)) });
      const api = await make();
      const controller = new AbortController();
      const pending = api.web.fetch("https://example.org", controller.signal);
      await Promise.resolve();
      const id = (host.calls.find((c) => c.name === "web_fetch")!.args as { id: string }).id;
      expect(id).toMatch(/^web-\d+-[0-9a-z]+$/);
      controller.abort();
      expect(host.calls.at(-1)).toMatchObject({ name: "web_fetch_cancel", args: { id } });
      rejectFetch(failure(500, "Page reading was cancelled"));
      await expect(pending).rejects.toMatchObject({ name: "AbortError", message: "Cancelled" });
    });

    it("passes the host's sentence on when not aborted", async () => {
      host = fakeHost({ web_fetch: failure(400, "That address is not allowed") });
      await expect((await make()).web.fetch("http://10.0.0.1")).rejects.toThrow("That address is not allowed");
    });
  });

  it("delivers window moves of its own window only, and shortcut presses only", async () => {
    const api = await make();
    const moves: unknown[] = [];
    const unlisten = await api.window.onMoved((p) => moves.push(p));
    host.dispatch("plugin:window://moved", { label: "panel", x: 1, y: 2 });
    host.dispatch("plugin:window://moved", { label: "companion", x: 3, y: 4 });
    unlisten();
    host.dispatch("plugin:window://moved", { label: "companion", x: 5, y: 6 });
    expect(moves).toEqual([{ x: 3, y: 4 }]);

    let presses = 0;
    await api.shortcuts.register("CommandOrControl+Alt+Z", () => presses++);
    const ref = (host.calls.at(-1)!.args as { handler: string }).handler;
    host.channels.get(ref)!({ shortcut: "CommandOrControl+Alt+Z", state: "Pressed" });
    host.channels.get(ref)!({ shortcut: "CommandOrControl+Alt+Z", state: "Released" });
    expect(presses).toBe(1);
  });

  it("re-registers a shortcut that is already registered", async () => {
    host = fakeHost({ "plugin:global-shortcut|is_registered": true });
    const api: HostApi = await make();
    host.calls.length = 0;
    await api.shortcuts.register("CommandOrControl+Alt+K", () => undefined);
    expect(host.names()).toEqual([
      "plugin:global-shortcut|is_registered",
      "plugin:global-shortcut|unregister",
      "plugin:global-shortcut|register",
    ]);
  });
});
