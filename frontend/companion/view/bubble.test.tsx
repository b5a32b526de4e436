import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { INITIAL_CHAT_STATE, readDiagnostics, type ChatState } from "../../core";
import { BUBBLE_HIDE_MS } from "./avatar-rules";
import { SpeechBubble } from "./SpeechBubble";
import { useBubbleVisible } from "./use-bubble-visible";

const state = (patch: Partial<ChatState>): ChatState => ({ ...INITIAL_CHAT_STATE, ...patch });

describe("bubble timing", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("a notice alone hides 14 s after the last change; a change restarts the wait", () => {
    const { result, rerender } = renderHook((s: ChatState) => useBubbleVisible(s), {
      initialProps: state({ notice: "Stopped." }),
    });
    expect(result.current).toBe(true);
    act(() => vi.advanceTimersByTime(BUBBLE_HIDE_MS - 1000));
    rerender(state({ notice: "✓ Added a task" }));
    act(() => vi.advanceTimersByTime(BUBBLE_HIDE_MS - 1));
    expect(result.current).toBe(true);
    act(() => vi.advanceTimersByTime(1));
    expect(result.current).toBe(false);
  });

  it.each<[string, Partial<ChatState>]>([
    ["a confirmation", { confirm: { id: 1, tool: "open_url", summary: "Open x" } }],
    ["a busy turn", { busy: true }],
    ["a reminder", { reminder: { id: 2, text: "tea", recurring: false } }],
    ["speech", { caption: "Hello", speaking: true }],
  ])("%s holds the bubble; it lingers 14 s once released", (_name, held) => {
    const { result, rerender } = renderHook((s: ChatState) => useBubbleVisible(s), { initialProps: state(held) });
    act(() => vi.advanceTimersByTime(BUBBLE_HIDE_MS * 10));
    expect(result.current).toBe(true);
    rerender(state({ caption: "Done." }));
    act(() => vi.advanceTimersByTime(BUBBLE_HIDE_MS));
    expect(result.current).toBe(false);
  });

  it("nothing to show hides at once", () => {
    const { result } = renderHook(() => useBubbleVisible(INITIAL_CHAT_STATE));
    expect(result.current).toBe(false);
  });
});

describe("bubble content", () => {
  const controller = { handle: vi.fn(async () => undefined) };
  const show = (s: ChatState, captionsOn = true) =>
    render(<SpeechBubble state={s} controller={controller} captionsOn={captionsOn} translationTarget="hi" />);

  it.each([
    [true, "Second sentence."],
    [false, "First sentence. Second"],
  ])("captions %s during speech show %s", (captionsOn, text) => {
    show(state({ speaking: true, caption: "Second sentence.", streaming: "First sentence. Second" }), captionsOn);
    expect(screen.getByTestId("bubble-text").textContent).toContain(text);
  });

  it("marks a translation with its language and renders model text as text", () => {
    show(state({ caption: "<b>hi</b>", translatedCaption: "नमस्ते" }));
    expect(screen.getByText("नमस्ते").getAttribute("lang")).toBe("hi");
    expect(screen.getByText("(machine translation)")).toBeTruthy();
    expect(screen.getByText("<b>hi</b>")).toBeTruthy();
  });

  it("reminder buttons send the reminder command; recurring ones say Skip", () => {
    show(state({ reminder: { id: 9, text: "stand up", recurring: true } }));
    expect(screen.getByRole("alertdialog", { name: "Reminder" })).toBeTruthy();
    fireEvent.click(screen.getByText("Skip"));
    expect(controller.handle).toHaveBeenLastCalledWith({ type: "reminder", id: 9, action: "dismiss" });
  });

  it("a confirmation asks and answers with its id; an error offers Retry", () => {
    const { unmount } = show(state({ confirm: { id: 3, tool: "open_url", summary: "Open example.com" } }));
    expect(screen.getByRole("alertdialog", { name: "Mavo asks for permission" })).toBeTruthy();
    fireEvent.click(screen.getByText("Decline"));
    expect(controller.handle).toHaveBeenLastCalledWith({ type: "confirm", id: 3, ok: false });
    unmount();
    show(state({ error: { message: "I can't reach Ollama.", code: "unreachable" } }));
    fireEvent.click(screen.getByText("Retry"));
    expect(controller.handle).toHaveBeenLastCalledWith({ type: "retry" });
  });

  it.each([
    ["keeps the reply that broke off above the error", "Roses are red …"],
    ["shows only the error when no reply had begun", null],
  ])("an error bubble %s", (_name, partial) => {
    const messages: ChatState["messages"] = [{ role: "user", content: "write a poem" }];
    if (partial) messages.push({ role: "assistant", content: partial });
    show(state({ messages, error: { message: "I can't reach Ollama.", code: "unreachable" } }));
    expect(screen.getByRole("alert").textContent).toBe(`${partial ?? ""}I can't reach Ollama.Retry`);
  });

  it("shows the thinking dots while busy with no text yet", () => {
    show(state({ busy: true }));
    expect(screen.getByLabelText("Mavo is thinking")).toBeTruthy();
  });
});

describe("a reminder's card waiting for its answer", () => {
  const controller = { handle: vi.fn(async () => undefined) };
  const reminder = { id: 9, text: "stand up", recurring: false };
  const show = (patch: Partial<ChatState>) =>
    render(<SpeechBubble state={state({ reminder, ...patch })} controller={controller} captionsOn translationTarget="hi" />);

  it.each<[string, Partial<ChatState>, string | null]>([
    ["streams a reply", { busy: true, streaming: "Sure, here's" }, "Sure, here's"],
    ["ends a reply", { caption: "Paris is the capital.", messages: [{ role: "assistant", content: "Paris is the capital." }] }, "Paris is the capital."],
    ["fired over an older reply", { caption: "Reminder: stand up", messages: [{ role: "assistant", content: "Older." }] }, null],
  ])("shows beside it what she says when she %s", (_case, patch, reply) => {
    show(patch);
    expect(screen.getByRole("alertdialog", { name: "Reminder" })).toBeTruthy();
    expect(screen.queryByTestId("bubble-text")?.textContent ?? null).toBe(reply);
  });

  it("shows the thinking dots and a confirmation beside it", () => {
    const view = show({ busy: true });
    expect(screen.getByLabelText("Mavo is thinking")).toBeTruthy();
    view.rerender(
      <SpeechBubble state={state({ reminder, confirm: { id: 3, tool: "open_url", summary: "Open example.com" } })} controller={controller} captionsOn translationTarget="hi" />,
    );
    expect(screen.getByRole("alertdialog", { name: "Mavo asks for permission" })).toBeTruthy();
    expect(screen.getByRole("alertdialog", { name: "Reminder" })).toBeTruthy();
  });
});

describe("a bubble answer that fails", () => {
  const REMINDER = { reminder: { id: 9, text: "stand up", recurring: false } };
  const RECURRING = { reminder: { id: 9, text: "stand up", recurring: true } };
  const CONFIRM = { confirm: { id: 3, tool: "open_url", summary: "Open example.com" } };
  const ERROR = { error: { message: "I can't reach Ollama.", code: "unreachable" } };
  it.each<[string, Partial<ChatState>, string]>([
    ["Done", REMINDER, "mark the reminder done"],
    ["Snooze", REMINDER, "snooze the reminder"],
    ["Dismiss", REMINDER, "dismiss the reminder"],
    ["Skip", RECURRING, "skip the reminder"],
    ["Allow", CONFIRM, "allow it"],
    ["Decline", CONFIRM, "decline it"],
    ["Retry", ERROR, "retry"],
  ])("%s says why in the bubble and in the diagnostics", async (button, patch, what) => {
    localStorage.clear();
    const controller = { handle: vi.fn(() => Promise.reject(new Error("The database is locked."))) };
    const view = render(<SpeechBubble state={state(patch)} controller={controller} captionsOn translationTarget="hi" />);
    await act(async () => fireEvent.click(screen.getByText(button)));
    const text = `Couldn't ${what}: The database is locked.`;
    expect(screen.getByText(text)).toBeTruthy();
    expect(readDiagnostics()[0]).toMatchObject({ source: "companion", message: text });
    // Gone with the question it answered.
    view.rerender(<SpeechBubble state={state({ caption: "Okay." })} controller={controller} captionsOn translationTarget="hi" />);
    expect(screen.queryByText(text)).toBeNull();
  });
});
