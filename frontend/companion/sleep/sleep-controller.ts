import { errorText, heardWakePhrase, logDiagnostic, logNote, type HostApi } from "../../core";
import { SleepStateMachine, type SleepActivity, type SleepListener, type SleepState } from "./sleep-machine";

export const WAKE_GREETING = "Hey! I'm here. What's up?";

export type MicMode = "wake-only" | "normal" | "off";

/** What falling asleep and waking reach in the other services. */
export interface SleepDeps {
  host: Pick<HostApi, "settings" | "window">;
  interrupt(): Promise<void> | void;
  say(text: string): void;
  setMood(mood: string): void;
  avatarSleep(): Promise<unknown> | unknown;
  avatarWake(): Promise<unknown> | unknown;
  suspendBackground(on: boolean): Promise<void> | void;
  setMicMode(mode: MicMode): Promise<void> | void;
  listenForCommand(): void;
  send(text: string): Promise<void> | void;
}


/** The steps of one change: each runs whatever failed before it; the first failure is kept. */
class Steps {
  private failure: unknown = null;
  private failed = false;

  constructor(private readonly what: string) {}

  async run(step: () => Promise<unknown> | unknown): Promise<void> {
    try {
      await step();
    } catch (error) {
      logDiagnostic("sleep", `${this.what} failed: ${errorText(error)}`);
      if (!this.failed) this.failure = error;
      this.failed = true;
    }
  }

  /** Rejects with the first failure, if any. */
  report(): void {
    if (this.failed) throw this.failure instanceof Error ? this.failure : new Error(errorText(this.failure));
  }
}

/** Carries out falling asleep and waking up across the services. */
export class SleepController {
  private readonly machine: SleepStateMachine;

  constructor(
    private readonly deps: SleepDeps,
    clock: () => number = Date.now,
  ) {
    this.machine = new SleepStateMachine("awake_idle", clock);
  }

  get state(): SleepState {
    return this.machine.state;
  }

  get asleep(): boolean {
    return this.machine.asleep;
  }

  subscribe(listener: SleepListener): () => void {
    return this.machine.subscribe(listener);
  }

  private micWanted(): boolean {
    return heardWakePhrase(this.deps.host.settings.get().voice) !== null;
  }

  /**
   * True when it fell asleep; a refused request (already asleep) does nothing.
   * Every step is tried even when one before it failed, so the companion ends
   * wholly asleep (wake word only, stored); the first failure then rejects.
   */
  async sleep(source: string): Promise<boolean> {
    if (!this.machine.dispatch({ type: "sleep", source })) return false;
    logNote("sleep", `asleep (${source})`);
    const steps = new Steps("falling asleep");
    await steps.run(() => this.deps.interrupt());
    // The roamer fell asleep by itself and already lies at the edge. The walk
    // there takes seconds and is not waited for.
    if (source !== "idle") {
      Promise.resolve(this.deps.avatarSleep()).catch((error: unknown) =>
        logDiagnostic("sleep", `lying down failed: ${errorText(error)}`),
      );
    }
    await steps.run(() => this.deps.suspendBackground(true));
    await steps.run(() => this.deps.setMicMode(this.micWanted() ? "wake-only" : "off"));
    await steps.run(() => this.persist(true));
    steps.report();
    return true;
  }

  /**
   * True when it woke; refused when not asleep or within 3 s of the last wake.
   * As with sleep, a failed step does not stop the others: it ends awake,
   * listening as before and stored so, and the first failure then rejects.
   */
  async wake(source: string, options: { command?: string; greet?: boolean } = {}): Promise<boolean> {
    if (!this.machine.dispatch({ type: "wake", source })) return false;
    logNote("sleep", `woken (${source})`);
    const settings = this.deps.host.settings.get();
    const micOn = heardWakePhrase(settings.voice) !== null;
    const steps = new Steps("waking");
    await steps.run(() => this.deps.host.window.show("companion"));
    await steps.run(() => this.deps.avatarWake());
    this.deps.setMood("noticed");
    await steps.run(() => this.deps.suspendBackground(false));
    await steps.run(() => this.deps.setMicMode(micOn ? "normal" : "off"));
    await steps.run(() => this.persist(false));
    if (settings.sleep.openChatOnWake) await steps.run(() => this.deps.host.window.openPanel("chat"));
    this.machine.dispatch({ type: "woke" });
    const command = options.command?.trim() ?? "";
    if (command) {
      await this.deps.send(command);
    } else {
      if (options.greet !== false && settings.sleep.greetOnWake) this.deps.say(WAKE_GREETING);
      this.deps.listenForCommand();
    }
    steps.report();
    return true;
  }

  toggle(source: string): Promise<boolean> {
    return this.asleep ? this.wake(source) : this.sleep(source);
  }

  /** While awake the state follows what the companion does; asleep or waking it is ignored. */
  activity(activity: SleepActivity): void {
    this.machine.dispatch({ type: "activity", ...activity });
  }

  async persist(asleep: boolean): Promise<void> {
    if (this.deps.host.settings.get().sleep.asleep === asleep) return;
    await this.deps.host.settings.update((draft) => {
      draft.sleep.asleep = asleep;
    });
  }
}
