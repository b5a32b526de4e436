import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { EVENTS, INITIAL_CHAT_STATE, type ChatMessage, type ChatState, type Settings } from "../../../core";
import { recordConnection } from "../../connection-record";
import { commands, panelFixture, renderPanel } from "../../testing";
import { ChatView } from "./ChatView";

const SHOT = { mimeType: "image/png", base64: "iVBORw0KGgo=", width: 4, height: 3 };

function local(s: Settings) {
  s.screen.enabled = true;
  s.ai.providers.ollama.model = "llama3.2:3b";
}

async function open(
  patch: (s: Settings) => void = local,
  capture: (maxWidth?: number) => Promise<typeof SHOT> = async () => SHOT,
  autoCapture = false,
) {
  const fixture = await panelFixture({ settings: patch, capture: vi.fn(capture), withDb: false });
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  await renderPanel(<ChatView route="chat" autoCapture={autoCapture} />, fixture);
  await act(async () => undefined);
  return fixture.host;
}

const composer = () => screen.getByLabelText("Message Mavo") as HTMLTextAreaElement;
const type = (text: string) => fireEvent.change(composer(), { target: { value: text } });
const enter = (shiftKey = false) => fireEvent.keyDown(composer(), { key: "Enter", shiftKey });
const sends = (host: Parameters<typeof commands>[0]) =>
  commands(host).filter((c) => (c as { type: string }).type === "send");

describe("the chat composer", () => {
  it("asks the companion for its state and shows it", async () => {
    const host = await open();
    expect(commands(host)).toEqual([{ type: "request-state" }]);
    const state: ChatState = {
      ...INITIAL_CHAT_STATE,
      busy: true,
      messages: [{ role: "user", content: "Hi" }],
      streaming: "Hel",
    };
    act(() => host.deliver(EVENTS.state, state));
    expect(screen.getByText("Hi").closest(".msg")?.className).toBe("msg user");
    expect(screen.getByText("Hel").closest(".msg")?.className).toBe("msg assistant");
    expect(screen.getByRole("button", { name: "Stop" })).toBeTruthy();
  });

  it("shows a loading state, not an empty chat, until the stored messages have been read", async () => {
    const host = await open();
    const loading = () => screen.queryByText("Loading the conversation…");
    const greeting = () => screen.queryByText("Say hi to Mavo");
    // Nothing heard yet from the companion (her page may still be starting).
    expect(loading()?.closest("[role=status]")).not.toBeNull();
    expect(greeting()).toBeNull();
    // Her state before she has read them: still loading.
    act(() => host.deliver(EVENTS.state, { ...INITIAL_CHAT_STATE }));
    expect(loading()).not.toBeNull();
    expect(greeting()).toBeNull();
    // Read, and there were none: now the chat is empty.
    act(() => host.deliver(EVENTS.state, { ...INITIAL_CHAT_STATE, historyRead: true }));
    expect(loading()).toBeNull();
    expect(greeting()).not.toBeNull();
    // Read, with messages: those, and neither note.
    const messages: ChatMessage[] = [{ role: "user", content: "How is your day going" }];
    act(() => host.deliver(EVENTS.state, { ...INITIAL_CHAT_STATE, historyRead: true, messages }));
    expect(screen.getByText("How is your day going")).toBeTruthy();
    expect(loading()).toBeNull();
    expect(greeting()).toBeNull();
  });

  it("sends the text as typed on Enter, keeps a line break on Shift+Enter", async () => {
    const host = await open();
    type("  Plan my day \nplease ");
    enter(true);
    expect(sends(host)).toEqual([]);
    enter();
    expect(sends(host)).toEqual([{ type: "send", text: "  Plan my day \nplease ", image: null }]);
    expect(composer().value).toBe("");
  });

  it("sends nothing while a reply is running and keeps the text", async () => {
    const host = await open();
    act(() => host.deliver(EVENTS.state, { ...INITIAL_CHAT_STATE, busy: true }));
    type("Next question");
    enter();
    expect(sends(host)).toEqual([]);
    expect(composer().value).toBe("Next question");
    await act(async () => screen.getByRole("button", { name: "Stop" }).click());
    expect(commands(host).at(-1)).toEqual({ type: "cancel" });
  });

  it("cannot send only spaces, even with a screenshot waiting", async () => {
    const host = await open();
    await act(async () => screen.getByRole("button", { name: "Capture a screenshot" }).click());
    expect(screen.getByAltText("Screenshot to be sent with your next message")).toBeTruthy();
    type("   ");
    enter();
    expect(sends(host)).toEqual([]);
    expect((screen.getByRole("button", { name: "Send" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("attaches the reviewed screenshot to the next message and then drops it", async () => {
    const host = await open();
    await act(async () => screen.getByRole("button", { name: "Capture a screenshot" }).click());
    expect(screen.getByText(/Sent only to Ollama on this computer/)).toBeTruthy();
    type("What is this?");
    enter();
    expect(sends(host)).toEqual([
      { type: "send", text: "What is this?", image: { mimeType: "image/png", base64: "iVBORw0KGgo=" } },
    ]);
    expect(screen.queryByAltText("Screenshot to be sent with your next message")).toBeNull();
  });
});

describe("screen capture", () => {
  it.each([
    [
      "a cloud provider without cloud upload",
      (s: Settings) => {
        s.screen.enabled = true;
        s.ai.provider = "openai";
        s.ai.providers.openai.model = "gpt-4o";
      },
      "Sending screenshots to a cloud provider is off. Allow it in Settings → Screen help, or switch to a local vision model.",
    ],
  ])("with %s the camera explains and does not capture", async (_, patch, text) => {
    const capture = vi.fn(async () => SHOT);
    const fixture = await panelFixture({ settings: patch, capture, withDb: false });
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    await renderPanel(<ChatView route="chat" />, fixture);
    await act(async () => screen.getByRole("button", { name: "Capture a screenshot" }).click());
    expect(screen.getByText(text)).toBeTruthy();
    expect(capture).not.toHaveBeenCalled();
  });

  it("with screen help off there is no camera and an automatic request explains", async () => {
    const capture = vi.fn(async () => SHOT);
    const fixture = await panelFixture({ capture, withDb: false });
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    await renderPanel(<ChatView route="chat" autoCapture />, fixture);
    await act(async () => undefined);
    expect(screen.queryByRole("button", { name: "Capture a screenshot" })).toBeNull();
    expect(screen.getByText("Screen help is off. Turn it on in Settings → Screen help.")).toBeTruthy();
    expect(capture).not.toHaveBeenCalled();
  });

  // However the capture was asked for, the copy is of what lies beneath her
  // windows: the panel's own camera button as much as her side's request.
  it.each([
    ["mounted for a capture from her side", true, 0],
    ["the panel's camera button", false, 1],
    ["the panel's camera button, pressed again", false, 2],
  ] as const)("%s captures at the requested width with all of her windows out of the picture", async (_what, autoCapture, presses) => {
    const capture = vi.fn(async () => SHOT);
    const fixture = await panelFixture({ settings: (s) => (local(s), (s.screen.maxWidth = 1280)), capture, withDb: false });
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    await renderPanel(<ChatView route="chat" autoCapture={autoCapture} />, fixture);
    await act(async () => undefined);
    for (let i = 0; i < presses; i++) await act(async () => screen.getByRole("button", { name: "Capture a screenshot" }).click());
    expect(capture.mock.calls).toEqual(Array.from({ length: Math.max(presses, 1) }, () => [1280, { hideAll: true }]));
  });

  it("shows the host's sentence when capturing fails and keeps no screenshot", async () => {
    await open(local, async () => {
      throw new Error("Screen capture isn't available in this version of Mavo.");
    });
    await act(async () => screen.getByRole("button", { name: "Capture a screenshot" }).click());
    expect(screen.getByText("Screen capture isn't available in this version of Mavo.").className).toContain("error-box");
    expect(screen.queryByAltText("Screenshot to be sent with your next message")).toBeNull();
    expect((screen.getByRole("button", { name: "Capture a screenshot" }) as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("a conversation longer than the chat keeps", () => {
  const line = (n: number): ChatMessage => ({ role: n % 2 ? "user" : "assistant", content: `line ${n}` });
  const asked = (content: string): ChatMessage => ({ role: "user", content });
  const lines = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => line(from + i));
  const ROW_PX = 40;

  async function openStored(stored: ChatMessage[], withDb = true) {
    const fixture = await panelFixture({ settings: local, withDb });
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const id = withDb ? await fixture.repo!.createConversation("Long talk") : null;
    for (const m of stored) await fixture.repo?.addMessage(id!, m.role, m.content);
    await renderPanel(<ChatView route="chat" autoCapture={false} />, fixture);
    await act(async () => undefined);
    const list = document.querySelector(".chat-list") as HTMLElement;
    // Each row is as tall as the next: what the list holds decides its height.
    Object.defineProperty(list, "scrollHeight", {
      configurable: true,
      get: () => list.querySelectorAll(".msg").length * ROW_PX + 30,
    });
    const show = (messages: ChatMessage[]) =>
      act(async () => fixture.host.deliver(EVENTS.state, { ...INITIAL_CHAT_STATE, historyRead: true, conversationId: id, messages }));
    return { ...fixture, id, list, show };
  }
  const shownTexts = () => [...document.querySelectorAll(".chat-list .msg")].map((m) => m.textContent);
  const texts = (messages: ChatMessage[]) => messages.map((m) => m.content);
  /** Scrolls to the very top, as the user does, until nothing more is read. */
  async function scrollToTop(list: HTMLElement) {
    for (let turn = 0; turn < 20; turn++) {
      const before = shownTexts().length;
      list.scrollTop = 0;
      await act(async () => fireEvent.scroll(list));
      await waitFor(() => expect(screen.queryByText("Loading earlier messages…")).toBeNull());
      if (shownTexts().length === before) return;
    }
  }

  const okSure = (count: number) =>
    Array.from({ length: count }, (_, i): ChatMessage => (i % 2 ? { role: "assistant", content: "sure" } : { role: "user", content: "ok" }));
  const cut: ChatMessage = { role: "assistant", content: "cut …" };

  it.each([
    // stored, what her list shows of it, and all the chat then holds
    ["250 stored, the latest 200 shown", lines(1, 250), lines(51, 250), lines(1, 250)],
    ["75 stored, the latest 60 shown", lines(1, 75), lines(16, 75), lines(1, 75)],
    ["130 stored, read in two pages", lines(1, 130), lines(71, 130), lines(1, 130)],
    ["a reply stored a moment before her list shows it", lines(1, 76), lines(16, 75), lines(1, 75)],
    ["a cut-off reply she shows that was not stored", lines(1, 70), [...lines(12, 70), cut], [...lines(1, 70), cut]],
    ["the same two lines over and over", okSure(80), okSure(60), okSure(80)],
  ])("with %s, scrolling up reads every earlier message once, in order", async (_what, stored, shown, all) => {
    const { list, show } = await openStored(stored);
    await show(shown);
    expect(screen.getByRole("status").textContent).toContain("Earlier messages load as you scroll up.");
    await scrollToTop(list);
    expect(shownTexts()).toEqual(texts(all));
    expect(screen.queryByText("Earlier messages load as you scroll up.")).toBeNull();
  });

  it("keeps the place being read when a page goes on top", async () => {
    const { list, show } = await openStored(lines(1, 250));
    await show(lines(51, 250));
    // The user reads near the top: 30 px below it.
    list.scrollTop = 30;
    const fromBottom = list.scrollHeight - list.scrollTop;
    await act(async () => fireEvent.scroll(list));
    await waitFor(() => expect(shownTexts()).toHaveLength(250));
    expect(list.scrollHeight - list.scrollTop).toBe(fromBottom);
    expect(list.scrollTop).toBe(30 + 50 * ROW_PX);
  });

  it("reads earlier messages from the button too, and says so when the read fails", async () => {
    const { list, show, db } = await openStored(lines(1, 75));
    await show(lines(16, 75));
    const select = db!.select.bind(db);
    let broken = true;
    db!.select = (sql, params) =>
      broken && sql.includes("ORDER BY id DESC") ? Promise.reject(new Error("disk I/O error")) : select(sql, params);
    await act(async () => screen.getByRole("button", { name: "Show earlier messages" }).click());
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain("Mavo couldn't read the earlier messages: disk I/O error");
    expect(shownTexts()).toEqual(texts(lines(16, 75)));
    broken = false;
    await act(async () => within(alert).getByRole("button", { name: "Try again" }).click());
    await waitFor(() => expect(shownTexts()).toEqual(texts(lines(1, 75))));
    expect(list.scrollTop).toBeGreaterThan(0);
  });

  it.each([
    // what showed, then her list after one more turn
    ["a 75-message chat after one more turn", lines(1, 75), lines(17, 77), 77],
    ["a full list of 60 as each turn moves it on", lines(1, 60), lines(5, 64), 64],
    ["200 after Continue, cut to 60 by the next turn", lines(1, 200), lines(143, 202), 202],
    ["a failed question resent as the list moves on", [...lines(1, 59), asked("failed")], [...lines(2, 59), asked("again"), line(61)], 61],
  ] as [string, ChatMessage[], ChatMessage[], number][])("%s keeps every message that showed", async (_what, first, next, count) => {
    const { show } = await openStored([], false);
    await show(first);
    await show(next);
    const kept = shownTexts();
    expect(kept).toHaveLength(count);
    expect(kept.slice(-next.length)).toEqual(texts(next));
    expect(kept[0]).toBe(first[0].content);
  });

  it("starts afresh for another conversation", async () => {
    const { show, host } = await openStored([], false);
    await show(lines(1, 60));
    await show(lines(2, 61));
    await act(async () => host.deliver(EVENTS.state, { ...INITIAL_CHAT_STATE, historyRead: true, conversationId: 9, messages: [line(1)] }));
    expect(shownTexts()).toEqual(["line 1"]);
  });
});

describe("the conversation", () => {
  it("shows replies as text, never as markup", async () => {
    const host = await open();
    const reply = '<img src=x onerror="alert(1)"><b>bold</b> [link](javascript:alert(1))';
    act(() => host.deliver(EVENTS.state, { ...INITIAL_CHAT_STATE, messages: [{ role: "assistant", content: reply }] }));
    expect(screen.getByText(reply)).toBeTruthy();
    expect(document.querySelector(".chat-list img, .chat-list b, .chat-list a")).toBeNull();
  });

  it("offers Retry for every error and AI settings only for the model codes", async () => {
    const host = await open();
    for (const [code, settingsButton] of [
      ["auth", true],
      ["model_not_found", true],
      ["unreachable", true],
      // The server was reached: its settings are not what went wrong.
      ["cut_off", false],
      ["rate_limit", false],
      ["unknown", false],
    ] as const) {
      act(() => host.deliver(EVENTS.state, { ...INITIAL_CHAT_STATE, error: { message: `Failed: ${code}`, code } }));
      expect(screen.getByRole("alert").textContent).toContain(`Failed: ${code}`);
      expect(!!screen.queryByRole("button", { name: "AI & models" })).toBe(settingsButton);
    }
    await act(async () => screen.getByRole("button", { name: "Retry" }).click());
    expect(commands(host).at(-1)).toEqual({ type: "retry" });
  });

  it("answers a permission request with its id", async () => {
    const host = await open();
    act(() =>
      host.deliver(EVENTS.state, { ...INITIAL_CHAT_STATE, confirm: { id: 4, tool: "open_app", summary: "open Firefox" } }),
    );
    expect(screen.getByRole("alertdialog", { name: "Permission request" }).textContent).toContain(
      "Mavo wants to: open Firefox",
    );
    await act(async () => screen.getByRole("button", { name: "Decline" }).click());
    expect(commands(host).at(-1)).toEqual({ type: "confirm", id: 4, ok: false });
  });

  it.each([
    ["a local model", local, "ok", "Ollama (local) · llama3.2:3b"],
    ["no model", (s: Settings) => void (s.screen.enabled = true), "warn", "Ollama (local) · no model selected"],
  ])("labels %s in the header", async (_, patch, tone, text) => {
    await open(patch);
    const badge = screen.getByText(text).closest(".badge")!;
    expect(badge.className).toBe(tone === "ok" ? "badge ok" : "badge warn");
  });

  it("turns the header chip red while the provider was last found unreachable", async () => {
    const host = await open();
    const chip = () => screen.getByText("Ollama (local) · llama3.2:3b").closest(".badge")!.className;
    expect(chip()).toBe("badge ok");
    act(() => host.deliver(EVENTS.state, { ...INITIAL_CHAT_STATE, busy: true }));
    act(() => host.deliver(EVENTS.state, { ...INITIAL_CHAT_STATE, error: { message: "I can't reach Ollama.", code: "unreachable" } }));
    expect(chip()).toBe("badge err");
    act(() => host.deliver(EVENTS.state, { ...INITIAL_CHAT_STATE, busy: true }));
    act(() => host.deliver(EVENTS.state, { ...INITIAL_CHAT_STATE, messages: [{ role: "assistant", content: "Hi!" }] }));
    expect(chip()).toBe("badge ok");
    // A check elsewhere in the panel (the AI page's) counts as well.
    act(() => recordConnection(host, "ollama", false));
    expect(chip()).toBe("badge err");
  });

  it("scrolls an error card that arrives below the last message into view", async () => {
    const host = await open();
    const messages = [{ role: "user" as const, content: "Hi" }];
    act(() => host.deliver(EVENTS.state, { ...INITIAL_CHAT_STATE, messages }));
    const list = document.querySelector(".chat-list") as HTMLElement;
    Object.defineProperty(list, "scrollHeight", { configurable: true, value: 900 });
    list.scrollTop = 0;
    const error = { message: "The model “llama3.2:3b” isn't available. Pick another one in Settings → AI & models.", code: "model_not_found" };
    act(() => host.deliver(EVENTS.state, { ...INITIAL_CHAT_STATE, messages, error }));
    expect(list.scrollTop).toBe(900);
  });

  it("keeps each reply's source selection with that reply as the window slides", async () => {
    const host = await open();
    const reply = (name: string): ChatMessage => ({
      role: "assistant",
      content: `About ${name}`,
      sources: [1, 2].map((n) => ({
        n,
        title: `${name} ${n}`,
        url: `https://example.org/${name}/${n}`,
        domain: "example.org",
        publishedAt: null,
        retrievedAt: 0,
        cited: false,
        snippetOnly: false,
      })),
    });
    const ask = (name: string): ChatMessage => ({ role: "user", content: `Tell me about ${name}` });
    act(() => host.deliver(EVENTS.state, { ...INITIAL_CHAT_STATE, messages: [ask("owls"), reply("owls"), ask("bats"), reply("bats")] }));
    const lists = () => screen.getAllByLabelText("Sources");
    await act(async () => within(lists()[1]!).getByLabelText("Select source 1").click());
    // The oldest turn leaves her list as a new one comes in; the chat keeps it.
    act(() => host.deliver(EVENTS.state, { ...INITIAL_CHAT_STATE, messages: [ask("bats"), reply("bats"), ask("moths"), reply("moths")] }));
    const [owls, bats, moths] = lists();
    expect(within(owls!).getByText("owls 1")).toBeTruthy();
    expect((within(bats!).getByLabelText("Select source 1") as HTMLInputElement).checked).toBe(true);
    expect((within(moths!).getByLabelText("Select source 1") as HTMLInputElement).checked).toBe(false);
    expect((within(moths!).getByRole("button", { name: "Open selected (0)" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("warns about a model too small to talk and links to the AI page", async () => {
    await open((s) => void (s.ai.providers.ollama.model = "qwen2.5:0.5b"));
    const link = screen.getByText("This model is too small for conversation — change it").closest("a")!;
    expect(link.getAttribute("href")).toBe("#ai");
  });
});
