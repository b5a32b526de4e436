import { describe, expect, it, vi } from "vitest";
import { defaultSettings, EVENTS, readDiagnostics } from "../../core";
import { createFakeHost, type FakeHost } from "../testing/fakes";
import { VISIBILITY_EVENT } from "../view/bind-avatar";
import { ClickThroughControl } from "./click-through";
import { registerShortcuts } from "./shortcuts";
import { windowSize } from "./window-settings";

it.each([
  [true, 1.5, { width: 300, height: 450 }],
  [false, 0.5, { width: 150, height: 235 }],
  [false, 1, { width: 300, height: 470 }],
])("compact %s at scale %s", (compact, scale, size) => {
  const settings = defaultSettings();
  settings.companion.compact = compact;
  settings.companion.scale = scale;
  expect(windowSize(settings)).toEqual(size);
});

describe("shortcuts", () => {
  function setup() {
    const host = createFakeHost((s) => {
      s.shortcuts.openChat = "";
    });
    const handlers = new Map<string, () => void>();
    host.shortcuts.register = async (accelerator, handler) => {
      if (accelerator === "CommandOrControl+Alt+L") throw new Error("taken");
      handlers.set(accelerator, handler);
    };
    const controller = { invoke: vi.fn(), notify: vi.fn() };
    const clickThrough = { get: () => false, set: vi.fn(async () => undefined) };
    return { host, handlers, controller, clickThrough };
  }

  it("registers the rest when one is taken and skips a blank one; the diagnostics keep which was taken", async () => {
    localStorage.clear();
    const { host, handlers, controller, clickThrough } = setup();
    await registerShortcuts(host, host.settings.get(), { controller, voice: null, clickThrough, sleep: null });
    expect([...handlers.keys()]).toEqual([
      "CommandOrControl+Alt+K",
      "CommandOrControl+Shift+Space",
      "CommandOrControl+Alt+Space",
      "CommandOrControl+Alt+Z",
      "CommandOrControl+Alt+S",
    ]);
    expect(readDiagnostics().map((e) => `${e.source}: ${e.message}`)).toEqual([
      "shortcuts: CommandOrControl+Alt+L could not be registered: taken",
    ]);
  });

  it("a host without global shortcuts leaves a line in the diagnostics", async () => {
    localStorage.clear();
    const { host, controller, clickThrough } = setup();
    host.shortcuts.unregisterAll = () => Promise.reject(new Error("Global shortcuts need an X11 desktop session."));
    await registerShortcuts(host, host.settings.get(), { controller, voice: null, clickThrough, sleep: null });
    expect(readDiagnostics()[0]).toMatchObject({
      source: "shortcuts",
      message: "Global shortcuts are unavailable: Global shortcuts need an X11 desktop session.",
    });
  });

  it("the hide shortcut flips the page's own flag; the call shortcut shows and greets", async () => {
    const { host, handlers, controller, clickThrough } = setup();
    await registerShortcuts(host, host.settings.get(), { controller, voice: null, clickThrough, sleep: null });
    const toggle = handlers.get("CommandOrControl+Alt+K")!;
    toggle();
    toggle();
    await Promise.resolve();
    expect(host.calls.filter((c) => c === "hide" || c === "show")).toEqual(["hide", "show"]);
    expect(host.emitted.filter((e) => e.name === VISIBILITY_EVENT).map((e) => e.payload)).toEqual([false, true]);
    handlers.get("CommandOrControl+Alt+Space")!();
    expect(controller.invoke).toHaveBeenCalledOnce();
    expect(host.calls).toContain('show ["companion"]');
  });
});

describe("a shortcut whose action fails", () => {
  const refused = () => Promise.reject(new Error("The host said no."));
  type Sleep = { asleep: boolean; wake: () => Promise<boolean>; toggle: () => Promise<boolean> };
  const awake = (): Sleep => ({ asleep: false, wake: async () => true, toggle: async () => true });
  it.each<[string, string, (host: FakeHost, sleep: Sleep, clickThrough: { set: () => Promise<void> }) => void]>([
    ["CommandOrControl+Alt+K", "hide Mavo", (host) => void (host.window.hide = refused)],
    ["CommandOrControl+Alt+L", "change click-through", (_h, _s, clickThrough) => void (clickThrough.set = refused)],
    ["CommandOrControl+Alt+J", "open the chat", (host) => void (host.window.openPanel = refused)],
    ["CommandOrControl+Alt+Space", "show Mavo", (host) => void (host.window.show = refused)],
    ["CommandOrControl+Alt+Space", "wake Mavo fully", (_h, sleep) => Object.assign(sleep, { asleep: true, wake: refused })],
    ["CommandOrControl+Alt+Z", "put Mavo fully to sleep", (_h, sleep) => void (sleep.toggle = refused)],
    ["CommandOrControl+Alt+Z", "wake Mavo fully", (_h, sleep) => Object.assign(sleep, { asleep: true, toggle: refused })],
    ["CommandOrControl+Alt+S", "open the screenshot review", (host) => void (host.window.openPanel = refused)],
  ])("%s says it couldn't %s, in the bubble and the diagnostics", async (accelerator, what, arrange) => {
    localStorage.clear();
    const host = createFakeHost();
    const handlers = new Map<string, () => void>();
    host.shortcuts.register = async (key, handler) => void handlers.set(key, handler);
    const controller = { invoke: vi.fn(), notify: vi.fn() };
    const clickThrough = { get: () => false, set: async () => undefined };
    const sleep = awake();
    arrange(host, sleep, clickThrough);
    await registerShortcuts(host, host.settings.get(), { controller, voice: null, clickThrough, sleep });
    handlers.get(accelerator)!();
    await new Promise((r) => setTimeout(r, 0));
    const text = `Couldn't ${what}: The host said no.`;
    expect(controller.notify).toHaveBeenCalledWith(text);
    expect(readDiagnostics()[0]).toMatchObject({ source: "companion", message: text });
  });
});

describe("ClickThroughControl", () => {
  it("follows the host's event and stores the flag in the settings", async () => {
    const host = createFakeHost();
    const control = new ClickThroughControl(host);
    const seen: boolean[] = [];
    control.subscribe((on) => seen.push(on));
    await control.listen();
    await control.set(true);
    expect(host.calls).toContain("setClickThrough [true]");
    expect(control.get()).toBe(false);
    host.deliver(EVENTS.clickThrough, true);
    expect(control.get()).toBe(true);
    expect(seen).toEqual([true]);
    expect(host.settings.get().companion.clickThrough).toBe(true);
  });

  it("the preview host, which sends no event, applies the value at once", async () => {
    const host = createFakeHost();
    (host as { kind: string }).kind = "browser";
    const control = new ClickThroughControl(host);
    await control.set(true);
    expect(control.get()).toBe(true);
  });
});
