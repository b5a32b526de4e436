import type { BodyCommand } from "../body";
import type { ReminderAction } from "./commands";

/** What the controller tells the services around it, by name. */
export interface ControllerEvents {
  /** The user did something the companion should count as activity. */
  userActivity: () => void;
  /** The user called on the companion: it wakes and stands up. */
  wakeCall: () => void;
  /** A body command recognised in the user's words (sit, walk, sleep, …). */
  bodyCommand: (command: BodyCommand) => void;
  /** A reminder's button; the command waits for what the listeners return. */
  reminderAction: (id: number, action: ReminderAction) => unknown;
  /** A running turn or speech was cut off. */
  interrupt: () => void;
}

type Listener = (...args: never[]) => unknown;

/** Named listener lists, each called in the order it was added. */
export class Listeners<Events extends { [K in keyof Events]: Listener }> {
  private readonly lists = new Map<keyof Events, Array<{ listener: Events[keyof Events] }>>();

  /** Adds a listener; the returned function removes just this one. */
  on<K extends keyof Events>(name: K, listener: Events[K]): () => void {
    const entry = { listener };
    const list = this.lists.get(name) ?? [];
    list.push(entry);
    this.lists.set(name, list);
    return () => {
      const at = list.indexOf(entry);
      if (at >= 0) list.splice(at, 1);
    };
  }

  has(name: keyof Events): boolean {
    return (this.lists.get(name)?.length ?? 0) > 0;
  }

  /** Calls every listener of `name` with `args`; a listener added or removed meanwhile counts from the next call. */
  emit<K extends keyof Events>(name: K, ...args: Parameters<Events[K]>): unknown[] {
    const list = [...(this.lists.get(name) ?? [])];
    return list.map(({ listener }) => (listener as (...given: Parameters<Events[K]>) => unknown)(...args));
  }
}
