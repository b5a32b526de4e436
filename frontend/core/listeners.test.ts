import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EventBus } from "./host/event-bus";
import { sharedFile } from "./settings/fake-store-file";
import { LocalSettingsStore } from "./settings/local-settings-store";
import type { Settings } from "./settings/settings";
import { SettingsStore } from "./settings/settings-store";

type Listener = (value: unknown) => void;

/** Something that tells listeners, what it does besides, and how to see that it was done. */
interface Source {
  listen(listener: Listener): void;
  act(): Promise<void>;
  done(): Promise<boolean>;
  close?(): void;
}

const nameOf = (value: unknown) => (value as Settings).personality.name;

const SOURCES: [string, () => Promise<Source>][] = [
  [
    "the desktop settings store saves",
    async () => {
      const file = sharedFile();
      const store = new SettingsStore(file.open);
      await store.init();
      return {
        listen: (listener) => void store.subscribe((s) => listener(nameOf(s))),
        act: () => store.update((s) => void (s.personality.name = "Nova")),
        done: async () => file.saves() === 1 && nameOf(file.data.get("settings")) === "Nova",
      };
    },
  ],
  [
    "the preview settings store stores",
    async () => {
      const store = new LocalSettingsStore();
      return {
        listen: (listener) => void store.subscribe((s) => listener(nameOf(s))),
        act: () => store.update((s) => void (s.personality.name = "Nova")),
        done: async () => nameOf(JSON.parse(localStorage.getItem("mavo.settings") ?? "null")) === "Nova",
      };
    },
  ],
  [
    "the preview event bus reaches the other tab",
    async () => {
      const here = new EventBus("mavo-listeners-test");
      const there = new EventBus("mavo-listeners-test");
      const heard: unknown[] = [];
      there.listen("mavo://chat-state", (payload) => heard.push(payload));
      return {
        listen: (listener) => void here.listen("mavo://chat-state", listener),
        act: async () => here.emit("mavo://chat-state", "Nova"),
        done: async () => {
          await vi.waitFor(() => expect(heard).toEqual(["Nova"]));
          return true;
        },
        close: () => {
          here.channel?.close();
          there.channel?.close();
        },
      };
    },
  ],
];

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe("a listener that throws", () => {
  it.each(SOURCES)("stops neither the other listeners nor the work: %s", async (_name, make) => {
    const source = await make();
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const heard: unknown[] = [];
    source.listen(() => {
      throw new Error("listener broke");
    });
    source.listen((value) => heard.push(value));
    await expect(source.act()).resolves.toBeUndefined();
    expect(heard[0]).toBe("Nova");
    expect(await source.done()).toBe(true);
    expect(logged).toHaveBeenCalled();
    source.close?.();
  });
});
