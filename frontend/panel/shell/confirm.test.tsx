import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ConfirmProvider, useConfirm, type ConfirmRequest } from "./confirm";

function Asker({ request, onAnswer }: { request: ConfirmRequest; onAnswer(ok: boolean): void }) {
  const confirm = useConfirm();
  return <button onClick={() => void confirm(request).then(onAnswer)}>ask</button>;
}

async function ask(request: ConfirmRequest) {
  const onAnswer = vi.fn();
  render(
    <ConfirmProvider>
      <Asker request={request} onAnswer={onAnswer} />
    </ConfirmProvider>,
  );
  await act(async () => screen.getByText("ask").click());
  return onAnswer;
}

describe("the confirmation dialog", () => {
  it("fails outside its provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(() => renderHook(() => useConfirm())).toThrow("ConfirmProvider missing");
  });

  it("shows the request with Cancel focused and a danger button", async () => {
    await ask({ title: "Delete all?", body: "Gone for good.", confirmLabel: "Delete all", danger: true });
    const dialog = document.querySelector("dialog.confirm-dialog")!;
    expect(dialog.getAttribute("aria-labelledby")).toBe("confirm-title");
    expect(screen.getByRole("heading", { name: "Delete all?" }).id).toBe("confirm-title");
    expect(screen.getByText("Gone for good.").className).toContain("hint");
    expect(document.activeElement?.textContent).toBe("Cancel");
    expect(screen.getByText("Delete all").className).toBe("btn danger");
  });

  it.each([
    ["the confirm button", true],
    ["Cancel", false],
  ])("%s answers %s and closes", async (button, expected) => {
    const onAnswer = await ask({ title: "Sure?" });
    await act(async () => screen.getByText(button === "Cancel" ? "Cancel" : "Continue").click());
    expect(onAnswer).toHaveBeenCalledWith(expected);
    expect(document.querySelector("dialog")).toBeNull();
  });

  it("answers no on Escape and closes", async () => {
    const onAnswer = await ask({ title: "Sure?" });
    const dialog = document.querySelector("dialog")!;
    const cancel = new Event("cancel", { cancelable: true });
    await act(async () => void fireEvent(dialog, cancel));
    expect(cancel.defaultPrevented).toBe(true);
    expect(onAnswer).toHaveBeenCalledWith(false);
    expect(document.querySelector("dialog")).toBeNull();
  });
});
