import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultSettings, EVENTS, HostContext, readDiagnostics } from "../../core";
import { BodyStateService } from "../body";
import { ChatController } from "../chat/controller";
import type { CompanionServices } from "../services/types";
import { createFakeHost, FakeEngine, FakeSpeech } from "../testing/fakes";
import { createFakeStage } from "../testing/fake-stage";
import { quietServices } from "../testing/fake-services";
import { ClickThroughControl } from "../window/click-through";
import { CompanionView } from "./CompanionView";
import { NOT_SAVING_BADGE, StatusBadges } from "./StatusBadges";
import type { StageOptions } from "./stage-types";

function makeServices(databaseProblem: string | null = null) {
  const host = createFakeHost((s) => {
    s.voice.ttsEnabled = false;
    s.companion.followCursor = false;
  });
  const engine = new FakeEngine();
  const tts = new FakeSpeech();
  const controller = new ChatController(host, null, tts, { engine });
  const invoke = vi.spyOn(controller, "invoke");
  const grabbed = vi.fn();
  const services: CompanionServices = {
    ...quietServices(),
    roam: { roamer: { state: "home", grabbed }, subscribe: () => () => undefined },
    host,
    repo: null,
    databaseProblem,
    controller,
    tts,
    reminders: null,
    body: new BodyStateService(),
    clickThrough: new ClickThroughControl(host),
  };
  return { host, engine, controller, invoke, grabbed, services };
}

function mount(databaseProblem: string | null = null, arrange?: (services: CompanionServices) => void) {
  const { host, engine, controller, invoke, grabbed, services } = makeServices(databaseProblem);
  arrange?.(services);
  const createStage = vi.fn((options: StageOptions) => createFakeStage(options));
  render(
    <HostContext.Provider value={host}>
      <CompanionView host={host} services={services} createStage={createStage} />
    </HostContext.Provider>,
  );
  const area = screen.getByRole("button", { name: "Mavo. Click to type, drag to move." });
  const press = (moves: [number, number][]) => {
    fireEvent.pointerDown(area, { clientX: 50, clientY: 50, button: 0 });
    for (const [x, y] of moves) fireEvent.pointerMove(area, { clientX: x, clientY: y });
    fireEvent.pointerUp(area, { clientX: 50, clientY: 50 });
  };
  return { host, engine, controller, invoke, grabbed, press, createStage, services };
}

/** Her view mounted before the services have started; arrive() brings them. */
function mountBeforeServices() {
  const made = makeServices();
  const createStage = vi.fn((options: StageOptions) => createFakeStage(options));
  const view = (ready: CompanionServices | null) => (
    <HostContext.Provider value={made.host}>
      <CompanionView host={made.host} services={ready} createStage={createStage} />
    </HostContext.Provider>
  );
  const { rerender } = render(view(null));
  return { ...made, createStage, arrive: () => rerender(view(made.services)) };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("the status line", () => {
  it("keeps a badge while nothing can be saved, its reason in the tooltip", async () => {
    mount("Mavo can't save conversations or memories right now: its database mavo.db couldn't be opened (x).");
    const badge = screen.getByText(NOT_SAVING_BADGE);
    expect(badge.getAttribute("title")).toMatch(/database mavo\.db couldn't be opened \(x\)/);
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(screen.getByText(NOT_SAVING_BADGE)).toBeTruthy();
  });

  it("has no such badge with a database", () => {
    mount();
    expect(screen.queryByText(NOT_SAVING_BADGE)).toBeNull();
  });
});

describe("the shortcuts the character names", () => {
  // What is named, the shortcut, and its text with the keys set to Super+F8 and with the shortcut off.
  it.each([
    ["the chat button", "openChat", "Open chat (Super+F8)", "Open chat"],
    ["the push-to-talk button", "pushToTalk", "Push to talk (Super+F8)", "Push to talk"],
    ["the sleep button", "toggleSleep", "Put Mavo to sleep (Super+F8)", "Put Mavo to sleep"],
    ["the click-through button", "toggleClickThrough", "Click-through (Super+F8)", "Click-through"],
    ["the hide button", "toggleCompanion", "Hide Mavo (Super+F8)", "Hide Mavo"],
  ] as const)("%s names the keys as set, or none when off", async (_name, shortcut, set, off) => {
    const { host } = mount();
    const titles = () => [...document.querySelectorAll(".toolbar button")].map((b) => b.getAttribute("title"));
    for (const [keys, title] of [["Super+F8", set], ["", off]]) {
      await act(() => host.settings.update((draft) => void (draft.shortcuts[shortcut] = keys)));
      expect(titles()).toContain(title);
    }
  });

  it.each([
    ["click-through on", { clickThrough: true, asleep: false }, "toggleClickThrough", "Click-through on · Super+F8", "Click-through on"],
    ["asleep", { clickThrough: false, asleep: true }, "toggleSleep", "💤 Asleep · click me or Super+F8 to wake", "💤 Asleep · click me to wake"],
  ] as const)("the %s badge names the keys as set, or none when off", (_name, state, shortcut, set, off) => {
    for (const [keys, text] of [["Super+F8", set], ["", off]]) {
      const settings = defaultSettings();
      settings.shortcuts[shortcut] = keys;
      const view = render(<StatusBadges settings={settings} pushToTalk={null} handsFree={null} onCancelRecording={() => undefined} {...state} />);
      expect(screen.getByText(text)).toBeTruthy();
      view.unmount();
    }
  });
});

describe("clicking and dragging the character", () => {
  it("a click greets and opens the quick input; the next click closes it without a greeting", () => {
    const { invoke, press } = mount();
    press([[53, 52]]);
    expect(invoke).toHaveBeenCalledWith({ greet: true });
    expect(screen.getByLabelText("Message Mavo")).toBeTruthy();
    press([]);
    expect(invoke).toHaveBeenCalledOnce();
    expect(screen.queryByLabelText("Message Mavo")).toBeNull();
  });

  it("a click while a draft is typed keeps the input open and gives it the focus back", () => {
    const { invoke, press } = mount();
    press([]);
    const input = screen.getByLabelText("Message Mavo") as HTMLInputElement;
    fireEvent.change(input, { target: { value: "what's the wea" } });
    act(() => input.blur());
    press([]);
    expect(screen.getByLabelText("Message Mavo")).toBe(input);
    expect(document.activeElement).toBe(input);
    expect(input.value).toBe("what's the wea");
    expect(invoke).toHaveBeenCalledOnce();
  });

  it.each([
    ["Escape", () => fireEvent.keyDown(screen.getByLabelText("Message Mavo"), { key: "Escape" })],
    ["a click, the draft blank", null],
  ])("closed by %s, the input shows its draft when it opens again", (_how, close) => {
    const { press } = mount();
    press([]);
    const typed = close ? "remind me to" : "   ";
    fireEvent.change(screen.getByLabelText("Message Mavo"), { target: { value: typed } });
    if (close) close();
    else press([]);
    expect(screen.queryByLabelText("Message Mavo")).toBeNull();
    press([]);
    expect((screen.getByLabelText("Message Mavo") as HTMLInputElement).value).toBe(typed);
  });

  it("a drag ends any walk, moves the window by where it was pressed, and neither greets nor opens the input", () => {
    const { host, invoke, press, grabbed } = mount();
    press([
      [52, 52],
      [60, 58],
      [90, 70],
    ]);
    expect(host.calls.filter((c) => c.startsWith("startDrag"))).toEqual(['startDrag [{"x":50,"y":50}]']);
    expect(grabbed).toHaveBeenCalledOnce();
    expect(invoke).not.toHaveBeenCalled();
    expect(screen.queryByLabelText("Message Mavo")).toBeNull();
  });

  it("a press made before the services arrive still drags once they have", () => {
    const { host, grabbed, arrive } = mountBeforeServices();
    const area = screen.getByRole("button", { name: "Mavo. Click to type, drag to move." });
    fireEvent.pointerDown(area, { clientX: 50, clientY: 50, button: 0 });
    arrive();
    fireEvent.pointerMove(area, { clientX: 70, clientY: 60 });
    fireEvent.pointerUp(area, { clientX: 70, clientY: 60 });
    expect(host.calls.filter((c) => c.startsWith("startDrag"))).toEqual(['startDrag [{"x":50,"y":50}]']);
    expect(grabbed).toHaveBeenCalledOnce();
  });

  // Asleep by the sleep controller (a message, the button, the shortcut) or lying down by herself.
  const FALL_ASLEEP = {
    "told to sleep": (services: CompanionServices) => Object.assign(services.sleep, { state: "sleeping", asleep: true }),
    "lying down by herself": (services: CompanionServices) => Object.assign(services.roam.roamer, { state: "sleeping" }),
  };
  it.each([
    ["told to sleep", "the input closed", null],
    ["told to sleep", "the input open, its draft blank", ""],
    ["told to sleep", "the input open with a draft", "wake up, I need"],
    ["lying down by herself", "the input closed", null],
    ["lying down by herself", "the input open, its draft blank", "  "],
    ["lying down by herself", "the input open with a draft", "hello"],
  ] as const)("asleep (%s), a click with %s wakes her, and the input is open with the focus", (how, _input, draft) => {
    const { invoke, press, services } = mount();
    if (draft !== null) {
      // Open from before she fell asleep: the message that put her to sleep was typed in it.
      press([]);
      fireEvent.change(screen.getByLabelText("Message Mavo"), { target: { value: draft } });
      act(() => (screen.getByLabelText("Message Mavo") as HTMLInputElement).blur());
    }
    FALL_ASLEEP[how](services);
    invoke.mockClear();
    press([]);
    expect(invoke).toHaveBeenCalledExactlyOnceWith({ greet: true });
    const input = screen.getByLabelText("Message Mavo") as HTMLInputElement;
    expect(document.activeElement).toBe(input);
    expect(input.value).toBe(draft ?? "");
  });

  it.each([
    ["while a reply is generated, a click only opens the input", { busy: true }, null],
    ["while the reply is spoken, a click notices without a greeting", { speaking: true }, { greet: false }],
  ])("%s", (_name, patch, call) => {
    const { controller, invoke, press } = mount();
    act(() => controller.set(patch));
    press([]);
    if (call) expect(invoke).toHaveBeenCalledWith(call);
    else expect(invoke).not.toHaveBeenCalled();
    expect(screen.getByLabelText("Message Mavo")).toBeTruthy();
  });
});

describe("her bubble and reminder card beside the panel", () => {
  // A 300 x 470 window at the edge of a 1280 px work area, beside the panel
  // as it opens there (x 140 to 1142): 138 px of her window are clear of it.
  const CENTRED = { x: 140, y: 50, width: 1002, height: 725 };
  const size = { innerWidth: window.innerWidth, innerHeight: window.innerHeight };
  beforeEach(() => {
    Object.assign(window, { innerWidth: 300, innerHeight: 470 });
  });
  afterEach(() => {
    Object.assign(window, size);
  });

  function mountBeside(panel: typeof CENTRED | null, at = { x: 980, y: 330 }) {
    const moved = new Set<(to: { x: number; y: number }) => void>();
    const shown = { panel };
    const made = mount(null, (services) => {
      services.host.window.getPosition = async () => at;
      services.host.window.panelArea = async () => shown.panel;
      services.host.window.onMoved = async (handler) => {
        moved.add(handler);
        return () => void moved.delete(handler);
      };
    });
    const area = () => document.querySelector(".bubble-area") as HTMLElement;
    const opensRight = () => document.querySelector(".companion-top")!.classList.contains("bubble-right");
    return { ...made, shown, area, opensRight, move: (to: { x: number; y: number }) => act(() => moved.forEach((handler) => handler(to))) };
  }

  it.each([
    ["a line she says", (c: ChatController) => c.notify("The weather today is mild.")],
    ["a reminder's card", (c: ChatController) => c.showReminder({ id: 4, text: "stand up", recurring: false })],
  ])("%s opens on the side away from the panel, clear of it", async (_name, show) => {
    const { controller, area, opensRight } = mountBeside(CENTRED);
    await act(async () => show(controller));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(document.querySelector(".bubble")).toBeTruthy();
    expect([area().style.left, area().style.right, opensRight()]).toEqual(["166px", "8px", true]);
    // On the screen: from 980 + 166 = 1146, right of the panel's edge at 1142.
    expect(980 + parseFloat(area().style.left)).toBeGreaterThan(CENTRED.x + CENTRED.width);
  });

  it("follows her as she moves, and lies as usual once the panel is gone", async () => {
    const { controller, host, shown, area, opensRight, move } = mountBeside(CENTRED);
    await act(async () => controller.notify("Hello."));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(opensRight()).toBe(true);
    // Walked clear of it, far to its right: as usual.
    move({ x: 1200, y: 330 });
    expect([area().style.left, area().style.right, opensRight()]).toEqual(["8px", "46px", false]);
    move({ x: 980, y: 330 });
    expect(opensRight()).toBe(true);
    shown.panel = null;
    await act(async () => host.deliver(EVENTS.panelVisibility, false));
    expect([area().style.left, area().style.right, opensRight()]).toEqual(["8px", "46px", false]);
  });

  it("without a panel it lies as it always has", async () => {
    const { controller, area, opensRight } = mountBeside(null);
    await act(async () => controller.notify("Hello."));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect([area().style.left, area().style.right, opensRight()]).toEqual(["8px", "46px", false]);
  });
});

describe("a window action the host refuses", () => {
  const refused = () => Promise.reject(new Error("The window manager said no."));
  it.each([
    ["hide the window", "hide", () => fireEvent.click(screen.getByRole("button", { name: "Hide Mavo (Ctrl+Alt+K)" }))],
    ["change click-through", "setClickThrough", () => fireEvent.click(screen.getByRole("button", { name: "Click-through (Ctrl+Alt+L)" }))],
    ["move the window", "startDrag", (press: (moves: [number, number][]) => void) => press([[60, 58], [90, 70]])],
  ] as const)("%s: says so in the bubble and in the diagnostics", async (what, method, trigger) => {
    localStorage.clear();
    const { host, press } = mount();
    host.window[method] = refused;
    trigger(press);
    await act(() => vi.advanceTimersByTimeAsync(0));
    const text = `Couldn't ${what}: The window manager said no.`;
    expect(readDiagnostics()[0]).toMatchObject({ source: "companion", message: text });
    expect(screen.getByText(text)).toBeTruthy();
  });
});

describe("a button whose action fails", () => {
  const REASON = "The host said no.";
  const refused = () => Promise.reject(new Error(REASON));
  const click = (name: string) => () => fireEvent.click(screen.getByRole("button", { name }));
  type Mounted = ReturnType<typeof mount>;
  const cases: [string, (services: CompanionServices) => void, (m: Mounted) => void, () => void][] = [
    ["open the chat", (s) => void (s.host.window.openPanel = refused), () => undefined, click("Open chat (Ctrl+Alt+J)")],
    ["open the settings", (s) => void (s.host.window.openPanel = refused), () => undefined, click("Settings")],
    [
      "open the screenshot review",
      (s) => void (s.host.window.openPanel = refused),
      (m) => void act(() => void m.host.settings.update((d) => void (d.screen.enabled = true))),
      click("Share a screenshot"),
    ],
    [
      "stop speaking",
      () => undefined,
      (m) => {
        act(() => m.controller.set({ speaking: true }));
        vi.spyOn(m.controller, "handle").mockImplementation(refused);
      },
      click("Stop speaking"),
    ],
    ["mute Mavo", (s) => void (s.host.settings.update = refused), () => undefined, click("Mute Mavo")],
    ["turn the microphone off", (s) => void (s.host.settings.update = refused), () => undefined, click("Turn the microphone off (Mavo won’t listen at all)")],
    ["put Mavo fully to sleep", (s) => void (s.sleep.toggle = refused), () => undefined, click("Put Mavo to sleep (Ctrl+Alt+Z)")],
    ["hide the window", (s) => void (s.host.window.hide = refused), () => undefined, click("Hide Mavo (Ctrl+Alt+K)")],
    ["change click-through", (s) => void (s.host.window.setClickThrough = refused), () => undefined, click("Click-through (Ctrl+Alt+L)")],
    [
      "pause desktop awareness",
      (s) => {
        s.host.settings.update = refused;
        s.awareness = { subscribe: (l) => (l({ active: true, paused: false, appName: null, excluded: false }), () => undefined) };
      },
      () => undefined,
      click("Desktop awareness on. Click to pause."),
    ],
    [
      "send your message",
      () => undefined,
      (m) => {
        vi.spyOn(m.controller, "handle").mockImplementation(refused);
        m.press([]);
        fireEvent.change(screen.getByLabelText("Message Mavo"), { target: { value: "hello" } });
      },
      () => fireEvent.submit(screen.getByLabelText("Message Mavo").closest("form")!),
    ],
  ];
  it.each(cases)("%s: says so in the bubble and in the diagnostics", async (what, arrange, before, trigger) => {
    localStorage.clear();
    const mounted = mount(null, arrange);
    before(mounted);
    trigger();
    await act(() => vi.advanceTimersByTimeAsync(0));
    const text = `Couldn't ${what}: ${REASON}`;
    expect(readDiagnostics()[0]).toMatchObject({ source: "companion", message: text });
    expect(screen.getByText(text)).toBeTruthy();
  });
});

describe("the quick input", () => {
  it("sends the text, empties itself and stays open; Stop reply cancels a busy turn", async () => {
    const { engine, press } = mount();
    press([]);
    const input = screen.getByLabelText("Message Mavo") as HTMLInputElement;
    expect((screen.getByRole("button", { name: "Send" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(input, { target: { value: "hello Mavo" } });
    fireEvent.submit(input.closest("form")!);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(engine.sent.map((t) => t.text)).toEqual(["hello Mavo"]);
    expect(input.value).toBe("");
    expect(input.placeholder).toBe("Mavo is replying…");
    fireEvent.click(screen.getByRole("button", { name: "Stop reply" }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(engine.busy).toBe(false);
    fireEvent.keyDown(input, { key: "Escape" });
    expect(screen.queryByLabelText("Message Mavo")).toBeNull();
  });
});

describe("the keys after the quick input", () => {
  const returned = (host: { calls: string[] }) => host.calls.filter((c) => c === "returnFocus").length;

  it.each([
    ["Escape", () => fireEvent.keyDown(screen.getByLabelText("Message Mavo"), { key: "Escape" })],
    ["a click on her", "click"],
    ["click-through turned on", "click-through"],
  ] as const)("closed by %s, it gives the keys back to the window before, once", async (_how, close) => {
    const { host, press, services } = mount();
    press([]);
    fireEvent.change(screen.getByLabelText("Message Mavo"), { target: { value: "hi" } });
    fireEvent.submit(screen.getByLabelText("Message Mavo").closest("form")!);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(returned(host)).toBe(0);
    if (close === "click") press([]);
    else if (close === "click-through") act(() => services.clickThrough.apply(true));
    else close();
    expect(screen.queryByLabelText("Message Mavo")).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(returned(host)).toBe(1);
  });

  it("keeps them while the input only opens, or takes the focus back for a draft", () => {
    const { host, press } = mount();
    press([]);
    fireEvent.change(screen.getByLabelText("Message Mavo"), { target: { value: "a draft" } });
    press([]);
    expect(screen.getByLabelText("Message Mavo")).toBeTruthy();
    expect(returned(host)).toBe(0);
  });
});

it("creates the stage with the settings and shows the streamed reply in the bubble", async () => {
  const { engine, controller, createStage } = mount();
  expect(createStage.mock.calls[0][0]).toMatchObject({
    url: "/models/mavo.glb",
    framing: 1,
    maxPixelRatio: 1.25,
    trackDocumentVisibility: false,
  });
  void controller.send("hi");
  await act(() => vi.advanceTimersByTimeAsync(0));
  act(() => engine.turn.stream("Hello from the model"));
  expect(screen.getByTestId("bubble-text").textContent).toBe("Hello from the model");
});

it("shows the character while the services start, and keeps that stage when they arrive", async () => {
  const { createStage, arrive } = mountBeforeServices();
  await act(() => vi.advanceTimersByTimeAsync(0));
  const stage = createStage.mock.results[0].value as ReturnType<typeof createFakeStage>;
  const canvas = document.querySelector(".avatar-canvas");
  expect(stage.load).toHaveBeenCalledOnce();
  expect(canvas).not.toBeNull();
  expect(screen.queryByRole("button", { name: "Open chat (Ctrl+Alt+J)" })).toBeNull();
  expect(stage.anim.setBase).not.toHaveBeenCalled();
  arrive();
  await act(() => vi.advanceTimersByTimeAsync(0));
  expect(screen.getByRole("button", { name: "Open chat (Ctrl+Alt+J)" })).toBeTruthy();
  expect(createStage).toHaveBeenCalledOnce();
  expect(document.querySelector(".avatar-canvas")).toBe(canvas);
  // Bound to the services now: the director hears their state.
  expect(stage.anim.setBase).toHaveBeenCalled();
});

describe("telling the host what of her the page draws", () => {
  const drawnCalls = (host: { calls: string[] }) => host.calls.filter((c) => c.startsWith("drawn"));

  /** The view before its services, on a stage whose load does what `load` says. */
  function mountLoading(load: (options: StageOptions) => Promise<void>) {
    const { host } = makeServices();
    const createStage = vi.fn((options: StageOptions) => {
      const stage = createFakeStage(options);
      stage.load.mockImplementation(() => load(options));
      return stage;
    });
    render(
      <HostContext.Provider value={host}>
        <CompanionView host={host} services={null} createStage={createStage} />
      </HostContext.Provider>,
    );
    return { host, createStage };
  }

  it("the poster once it is on screen, her first 3D frame once, and later frames never", async () => {
    // Still loading: the poster stands.
    const { host, createStage } = mountLoading(async () => undefined);
    await act(() => vi.advanceTimersByTimeAsync(0));
    fireEvent.load(document.querySelector<HTMLImageElement>(".avatar-poster")!);
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(drawnCalls(host)).toEqual(['drawn ["poster"]']);
    const stage = createStage.mock.results[0].value as ReturnType<typeof createFakeStage>;
    const canvas = document.querySelector<HTMLCanvasElement>(".avatar-canvas")!;
    const drawFrame = () => act(() => [...stage.renderListeners].forEach((listener) => listener(canvas)));
    drawFrame();
    await act(() => vi.advanceTimersByTimeAsync(1000));
    drawFrame();
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(drawnCalls(host)).toEqual(['drawn ["poster"]', 'drawn ["frame"]']);
  });

  it("keeps the poster under a ready stage until its first frame is on screen", async () => {
    const { createStage } = mountLoading(async (options) => options.onStatus({ state: "ready", triangles: 1 }));
    await act(() => vi.advanceTimersByTimeAsync(1000));
    // Ready, but nothing of her drawn yet: the poster is all there is of her.
    expect(document.querySelector(".avatar-stage.ready")).not.toBeNull();
    expect(document.querySelector(".avatar-poster")).not.toBeNull();
    const stage = createStage.mock.results[0].value as ReturnType<typeof createFakeStage>;
    const canvas = document.querySelector<HTMLCanvasElement>(".avatar-canvas")!;
    act(() => [...stage.renderListeners].forEach((listener) => listener(canvas)));
    expect(document.querySelector(".avatar-poster")).not.toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(document.querySelector(".avatar-poster")).toBeNull();
  });

  it("a stage that gives up lets the host go on as after a first frame", async () => {
    const { host } = mountLoading(async (options) => options.onStatus({ state: "error", message: "no WebGL" }));
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(drawnCalls(host)).toEqual(['drawn ["frame"]']);
  });
});

describe("the toolbar while she speaks", () => {
  it("keeps every button in its place while she speaks and after", () => {
    const { controller } = mount();
    const places = () => [...document.querySelectorAll(".toolbar > *")].map((item) => item.getAttribute("title") ?? "(kept)");
    const before = places();
    act(() => controller.set({ speaking: true }, true));
    const speaking = places();
    act(() => controller.set({ speaking: false }, true));
    const after = places();
    expect(speaking).toContain("Stop speaking");
    const mute = speaking.indexOf("Mute Mavo");
    for (const layout of [before, after]) {
      expect(layout).toHaveLength(speaking.length);
      expect(layout.indexOf("Mute Mavo")).toBe(mute);
      expect(layout[speaking.indexOf("Stop speaking")]).toBe("(kept)");
    }
  });
});
