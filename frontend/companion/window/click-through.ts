import { EVENTS, type HostApi } from "../../core";
import { reportFailure } from "../view/report-failure";

export type ClickThroughListener = (on: boolean) => void;

/** Mirrors whether the companion window lets clicks through; the host's event is the truth. */
export class ClickThroughControl {
  private flag = false;
  private readonly listeners = new Set<ClickThroughListener>();

  /** notify: where a flag that could not be stored is said (the bubble). */
  constructor(
    private readonly host: HostApi,
    private readonly notify?: (text: string) => void,
  ) {}

  get(): boolean {
    return this.flag;
  }

  async set(on: boolean): Promise<void> {
    await this.host.window.setClickThrough(on);
    // The preview host sends no event back, so it applies the value itself.
    if (this.host.kind === "browser") this.apply(on);
  }

  subscribe(listener: ClickThroughListener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  apply(on: boolean): void {
    this.flag = on;
    for (const listener of [...this.listeners]) listener(on);
    if (this.host.settings.get().companion.clickThrough !== on) {
      this.host.settings
        .update((draft) => {
          draft.companion.clickThrough = on;
        })
        .catch(reportFailure("save the click-through setting", this.notify));
    }
  }

  /** Follows "mavo://click-through" from the host. */
  listen(): Promise<() => void> {
    return this.host.events.listen<boolean>(EVENTS.clickThrough, (value) => this.apply(value === true));
  }
}
