import { act, fireEvent, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { panelFixture, renderPanel } from "../../testing";
import { ShortcutsPage } from "./ShortcutsPage";

describe("the shortcuts page", () => {
  it("names the keys as keycaps and fields, never the stored modifier name", async () => {
    const fixture = await panelFixture({ withDb: false });
    await renderPanel(<ShortcutsPage />, fixture);
    const inputs = [...document.querySelectorAll("input")].map((i) => i.value);
    expect(`${document.body.textContent} ${inputs.join(" ")}`).not.toMatch(/CommandOrControl/i);
    expect([...document.querySelectorAll(".card-description kbd")].map((k) => k.textContent)).toEqual(["Ctrl", "Alt", "K"]);
    const field = screen.getByLabelText("Show / hide Mavo") as HTMLInputElement;
    expect(field.value).toBe("Ctrl+Alt+K");

    await act(async () => fireEvent.blur(field));
    expect(fixture.host.settings.get().shortcuts.toggleCompanion).toBe("CommandOrControl+Alt+K");
    fireEvent.change(field, { target: { value: " Ctrl+Shift+M " } });
    await act(async () => fireEvent.blur(field));
    expect(fixture.host.settings.get().shortcuts.toggleCompanion).toBe("Ctrl+Shift+M");
    const chat = screen.getByLabelText("Open chat");
    fireEvent.change(chat, { target: { value: "" } });
    await act(async () => fireEvent.blur(chat));
    expect(fixture.host.settings.get().shortcuts.openChat).toBe("");
  });
});
