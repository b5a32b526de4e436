import { reportFailure } from "../view/report-failure";
import { BODY_MOVE_MS, BODY_MOVES, DEFAULT_MOVE_MS, type BodyCommand, type BodyMove } from "./body-commands";

export interface BodyState {
  seated: boolean;
  move: BodyMove | null;
}

export type BodyListener = (state: BodyState) => void;

export interface BodyService {
  get(): BodyState;
  subscribe(listener: BodyListener): () => void;
}

/** The body state the moves produce; owned by the bootstrap, read by the view. */
export class BodyStateService implements BodyService {
  private state: BodyState = { seated: false, move: null };
  private readonly listeners = new Set<BodyListener>();
  private holdTimer: ReturnType<typeof setTimeout> | null = null;

  get(): BodyState {
    return this.state;
  }

  subscribe(listener: BodyListener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  change(patch: Partial<BodyState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener(this.state);
  }

  /** A new move replaces a running one and gets its own full hold time. */
  startMove(command: BodyCommand): void {
    const move = BODY_MOVES[command];
    if (!move) return;
    if (this.holdTimer !== null) clearTimeout(this.holdTimer);
    this.change({ move, seated: false });
    this.holdTimer = setTimeout(() => {
      this.holdTimer = null;
      this.change({ move: null });
    }, BODY_MOVE_MS[command] ?? DEFAULT_MOVE_MS);
  }
}

/** What carrying out a command may reach; sleep and roaming come from their own services. */
export interface BodyCommandTargets {
  body: BodyStateService;
  sleep?: () => { sleep(reason: string): Promise<unknown>; wake(reason: string, options: { greet: boolean }): Promise<unknown> } | null;
  roamer?: () => { sleepNow(): unknown; wakeUp(): unknown } | null;
  /** Where a sleep or wake that failed is said (the bubble); the diagnostics have it too. */
  notify?: (text: string) => void;
}

export function createBodyCommandHandler(targets: BodyCommandTargets): (command: BodyCommand) => void {
  return (command) => {
    const sleep = targets.sleep?.() ?? null;
    const roamer = targets.roamer?.() ?? null;
    switch (command) {
      case "sleep":
        // Every step is tried, so the companion still ends asleep; the first failure is said.
        if (sleep) sleep.sleep("voice_command").catch(reportFailure("put Mavo fully to sleep", targets.notify));
        else void roamer?.sleepNow();
        return;
      case "wake":
        if (sleep) sleep.wake("voice_command", { greet: false }).catch(reportFailure("wake Mavo fully", targets.notify));
        else void roamer?.wakeUp();
        return;
      case "sit":
        targets.body.change({ seated: true, move: null });
        return;
      case "stand":
        targets.body.change({ seated: false, move: null });
        return;
      default:
        targets.body.startMove(command);
    }
  };
}

/** A seated companion stands up as soon as it starts walking or waking. */
export function standWhenWalking(
  body: BodyStateService,
  subscribeRoam: (listener: (state: string, direction: number) => void) => () => void,
): () => void {
  return subscribeRoam((state) => {
    if ((state === "walking" || state === "waking") && body.get().seated) body.change({ seated: false });
  });
}
