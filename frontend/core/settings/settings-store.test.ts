import { describe, expect, it } from "vitest";
import { defaultSettings, type Settings } from "./settings";
import { sharedFile } from "./fake-store-file";
import { SettingsStore } from "./settings-store";

async function page(file: ReturnType<typeof sharedFile>) {
  const store = new SettingsStore(file.open);
  await store.init();
  return store;
}

describe("SettingsStore", () => {
  it("loads the normalized stored value, or the defaults", async () => {
    expect((await page(sharedFile())).get()).toEqual(defaultSettings());
    const stored = await page(sharedFile({ ai: { contextSize: 1 }, junk: true }));
    expect(stored.get().ai.contextSize).toBe(512);
    expect(stored.get()).not.toHaveProperty("junk");
  });

  it("applies, notifies, writes and saves an update", async () => {
    const file = sharedFile();
    const store = await page(file);
    const seen: Settings[] = [];
    store.subscribe((s) => seen.push(s));
    await store.update((s) => {
      s.personality.name = "Nova";
      s.ai.temperature = 9;
    });
    expect(store.get().personality.name).toBe("Nova");
    expect(store.get().ai.temperature).toBe(2);
    expect((file.data.get("settings") as Settings).personality.name).toBe("Nova");
    expect(file.saves()).toBe(1);
    // Once from the update, once from the store's own change notice.
    expect(seen.map((s) => s.personality.name)).toEqual(["Nova", "Nova"]);
  });

  it("a throwing mutator changes, notifies and saves nothing, and the next update runs", async () => {
    const file = sharedFile();
    const store = await page(file);
    let calls = 0;
    store.subscribe(() => calls++);
    await expect(
      store.update((s) => {
        s.personality.name = "half-done";
        throw new Error("bad mutator");
      }),
    ).rejects.toThrow("bad mutator");
    expect(store.get().personality.name).toBe("Mavo");
    expect(calls).toBe(0);
    expect(file.saves()).toBe(0);
    await store.update((s) => {
      s.sleep.asleep = true;
    });
    expect(store.get().sleep.asleep).toBe(true);
  });

  it("applies back-to-back updates in call order, each seeing the one before", async () => {
    const store = await page(sharedFile());
    const order: number[] = [];
    const first = store.update((s) => {
      order.push(1);
      s.companion.scale = 1.5;
    });
    const second = store.update((s) => {
      order.push(2);
      s.companion.scale = s.companion.scale + 0.25;
    });
    await Promise.all([first, second]);
    expect(order).toEqual([1, 2]);
    expect(store.get().companion.scale).toBe(1.75);
  });

  it("a failed save fails only that update; later ones still run", async () => {
    const file = sharedFile();
    const store = await page(file);
    file.failNextSaves(true);
    await expect(store.update((s) => void (s.voice.muted = true))).rejects.toThrow("could not be saved");
    file.failNextSaves(false);
    await store.update((s) => void (s.voice.captions = false));
    expect(file.saves()).toBe(1);
  });

  // A write refused at either step: the key is set and the save fails, or the set itself fails.
  it.each([
    ["save", (file: ReturnType<typeof sharedFile>, on: boolean) => file.failNextSaves(on)],
    ["write", (file: ReturnType<typeof sharedFile>, on: boolean) => file.failNextSets(on)],
  ])("a change whose %s fails is taken back on every page and never saved later", async (_step, refuse) => {
    const file = sharedFile({ personality: { name: "Mavo" } });
    const store = await page(file);
    const other = await page(file);
    const seen: string[] = [];
    store.subscribe((s) => seen.push(s.personality.name));
    refuse(file, true);
    await expect(store.update((s) => void (s.personality.name = "Nova"))).rejects.toThrow();
    expect(store.get().personality.name).toBe("Mavo");
    expect(other.get().personality.name).toBe("Mavo");
    // Shown while it was being written, then taken back.
    expect(seen[0]).toBe("Nova");
    expect(seen.at(-1)).toBe("Mavo");

    refuse(file, false);
    await store.update((s) => void (s.voice.muted = true));
    const stored = file.data.get("settings") as Settings;
    expect([stored.personality.name, stored.voice.muted]).toEqual(["Mavo", true]);
  });

  it("two pages writing whole objects do not revert each other's change", async () => {
    const file = sharedFile();
    const panel = await page(file);
    const companion = await page(file);
    await panel.update((s) => void (s.personality.name = "Nova"));
    // As if the panel's notice had not reached the companion yet.
    companion.current = defaultSettings();
    await companion.update((s) => void (s.companion.position = { x: 40, y: 50 }));
    const stored = file.data.get("settings") as Settings;
    expect(stored.personality.name).toBe("Nova");
    expect(stored.companion.position).toEqual({ x: 40, y: 50 });
    expect(panel.get().companion.position).toEqual({ x: 40, y: 50 });
  });

  it("a change written by another page reaches this page normalized", async () => {
    const file = sharedFile();
    const store = await page(file);
    const seen: Settings[] = [];
    store.subscribe((s) => seen.push(s));
    const other = await file.open();
    await other.set("settings", { personality: { name: "Ada", warmth: 5 } });
    expect(seen).toHaveLength(1);
    expect(seen[0].personality).toMatchObject({ name: "Ada", warmth: 1 });
    const unsubscribe = store.subscribe(() => seen.push(store.get()));
    unsubscribe();
    await other.set("settings", undefined);
    expect(store.get()).toEqual(defaultSettings());
  });
});
