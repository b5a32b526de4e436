import { logDiagnostic, type HostApi } from "../../core";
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

const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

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
    const { voice } = this.deps.host.settings.get();
    return voice.wakeWord && !voice.micMuted;
  }

  /** True when it fell asleep; a refused request (already asleep) does nothing. */
  async sleep(source: string): Promise<boolean> {
    if (!this.machine.dispatch({ type: "sleep", source })) return false;
    logDiagnostic("sleep", `asleep (${source})`);
    try {
      await this.deps.interrupt();
      // The roamer fell asleep by itself and already lies at the edge. The walk
      // there takes seconds and is not waited for.
      if (source !== "idle") {
        Promise.resolve(this.deps.avatarSleep()).catch((error: unknown) =>
          logDiagnostic("sleep", `lying down failed: ${message(error)}`),
        );
      }
      await this.deps.suspendBackground(true);
      await this.deps.setMicMode(this.micWanted() ? "wake-only" : "off");
      await this.persist(true);
    } catch (error) {
      logDiagnostic("sleep", `falling asleep failed: ${message(error)}`);
    }
    return true;
  }

  /** True when it woke; refused when not asleep or within 3 s of the last wake. */
  async wake(source: string, options: { command?: string; greet?: boolean } = {}): Promise<boolean> {
    if (!this.machine.dispatch({ type: "wake", source })) return false;
    logDiagnostic("sleep", `woken (${source})`);
    const settings = this.deps.host.settings.get();
    const micOn = settings.voice.wakeWord && !settings.voice.micMuted;
    try {
      await this.deps.host.window.show("companion");
      await this.deps.avatarWake();
      this.deps.setMood("noticed");
      await this.deps.suspendBackground(false);
      await this.deps.setMicMode(micOn ? "normal" : "off");
      await this.persist(false);
      if (settings.sleep.openChatOnWake) await this.deps.host.window.openPanel("chat");
    } catch (error) {
      logDiagnostic("sleep", `waking failed: ${message(error)}`);
    } finally {
      // A failed step must not leave it "waking", where only a sleep leads on.
      this.machine.dispatch({ type: "woke" });
    }
    const command = options.command?.trim() ?? "";
    if (command) {
      await this.deps.send(command);
    } else {
      if (options.greet !== false && settings.sleep.greetOnWake) this.deps.say(WAKE_GREETING);
      this.deps.listenForCommand();
    }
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
