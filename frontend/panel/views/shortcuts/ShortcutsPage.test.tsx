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

  // What the host answers for the typed keys, as its check would.
  const HOST = (typed: string): Promise<{ heldBy: string | null }> => {
    const answers: Record<string, { heldBy: string | null } | string> = {
      "Ctrl+Alt+K+U": 'The shortcut "Ctrl+Alt+K+U" is not a valid key combination.',
      "Ctrl+Alt+U": "That key combination is taken by another program.",
      "Ctrl+Alt+J": { heldBy: "CommandOrControl+Alt+J" },
      "ctrl+alt+k": { heldBy: "CommandOrControl+Alt+K" },
    };
    const answer = answers[typed] ?? { heldBy: null };
    return typeof answer === "string" ? Promise.reject(new Error(answer)) : Promise.resolve(answer);
  };

  it.each([
    ["keys that name nothing", "Show / hide Mavo", "Ctrl+Alt+K+U", 'The shortcut "Ctrl+Alt+K+U" is not a valid key combination. “Show / hide Mavo” keeps Ctrl+Alt+K.', "Ctrl+Alt+K"],
    // The field shows the kept keys, so the sentence names the ones refused.
    ["keys another program holds", "Show / hide Mavo", "Ctrl+Alt+U", "Ctrl+Alt+U: That key combination is taken by another program. “Show / hide Mavo” keeps Ctrl+Alt+K.", "Ctrl+Alt+K"],
    ["keys another of its shortcuts has", "Show / hide Mavo", "Ctrl+Alt+J", "Ctrl+Alt+J is already the shortcut for “Open chat”. “Show / hide Mavo” keeps Ctrl+Alt+K.", "Ctrl+Alt+K"],
    ["keys that name nothing for a shortcut that is off", "Share my screen with Mavo", "Ctrl+Alt+K+U", 'The shortcut "Ctrl+Alt+K+U" is not a valid key combination. “Share my screen with Mavo” stays off.', ""],
  ])("refuses %s with a sentence, and the field shows the shortcut kept", async (_name, label, typed, sentence, kept) => {
    const fixture = await panelFixture({ withDb: false, settings: (s) => void (s.shortcuts.understandScreen = "") });
    fixture.host.shortcuts.check = HOST;
    await renderPanel(<ShortcutsPage />, fixture);
    const before = { ...fixture.host.settings.get().shortcuts };
    const field = screen.getByLabelText(label) as HTMLInputElement;
    fireEvent.change(field, { target: { value: typed } });
    await act(async () => fireEvent.blur(field));
    const alert = screen.getByRole("alert");
    expect(alert.textContent).toBe(sentence);
    expect(field.value).toBe(kept);
    expect(field.getAttribute("aria-describedby")).toBe(alert.id);
    expect(fixture.host.settings.get().shortcuts).toEqual(before);
    // Keys that work are stored, and the refusal goes.
    fireEvent.change(field, { target: { value: "Ctrl+Shift+M" } });
    await act(async () => fireEvent.blur(field));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(Object.values(fixture.host.settings.get().shortcuts)).toContain("Ctrl+Shift+M");
  });

  it.each([
    ["free keys", "Ctrl+Shift+M", "Ctrl+Shift+M"],
    ["its own keys written another way", "ctrl+alt+k", "ctrl+alt+k"],
    ["a blank text, which turns it off", "", ""],
  ])("stores %s", async (_name, typed, stored) => {
    const fixture = await panelFixture({ withDb: false });
    fixture.host.shortcuts.check = HOST;
    await renderPanel(<ShortcutsPage />, fixture);
    const field = screen.getByLabelText("Show / hide Mavo");
    fireEvent.change(field, { target: { value: typed } });
    await act(async () => fireEvent.blur(field));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(fixture.host.settings.get().shortcuts.toggleCompanion).toBe(stored);
  });
});
