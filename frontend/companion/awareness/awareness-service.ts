// The companion's owner of desktop awareness: switches the host's foreground
// watcher as the settings, the pause and sleep require, keeps the live work
// context, and on a switch of application fires that application's reminders
// and, in "task-aware" mode, may offer one task hint.
import {
  appMatches,
  applyForeground,
  mayCheckIn,
  emptyWorkContext,
  type ForegroundApp,
  type HostApi,
  type MavoRepository,
  type CheckInState,
  type Settings,
  type Unlisten,
  type WorkContext,
} from "../../core";

export const APP_REMINDER_SPACING_MS = 1_800_000;
export const TASK_HINT_SPACING_MS = 7_200_000;

export interface AwarenessDeps {
  fireAppReminder(id: number, text: string): void;
  hint(text: string): void;
  proactiveState(): CheckInState;
}

export interface AwarenessSnapshot {
  active: boolean;
  context: WorkContext;
}

export class AwarenessService {
  private ctx: WorkContext = emptyWorkContext();
  private active = false;
  private unlisten: Unlisten | null = null;
  private suspended = false;
  private readonly listeners = new Set<(snapshot: AwarenessSnapshot) => void>();
  private readonly lastAppReminder = new Map<number, number>();
  private lastTaskHint = 0;

  constructor(
    private readonly host: HostApi,
    private readonly repo: MavoRepository | null,
    private readonly deps: AwarenessDeps,
  ) {}

  /** The live context while awareness runs, otherwise null. */
  get context(): WorkContext | null {
    return this.active ? this.ctx : null;
  }

  get isActive(): boolean {
    return this.active;
  }

  subscribe(listener: (snapshot: AwarenessSnapshot) => void): () => void {
    this.listeners.add(listener);
    listener(this.snapshot());
    return () => void this.listeners.delete(listener);
  }

  async setSuspended(flag: boolean): Promise<void> {
    if (flag === this.suspended) return;
    this.suspended = flag;
    await this.apply(this.host.settings.get());
  }

  async apply(settings: Settings): Promise<void> {
    const wanted = settings.awareness.enabled && !settings.awareness.paused && !this.suspended;
    const record = await this.host.awareness.set(wanted, settings.awareness.includeTitles, settings.awareness.excludedApps);
    const focusMode = settings.proactive.mode === "focus";
    if (wanted && !this.unlisten) {
      this.unlisten = await this.host.awareness.onForeground((r) => this.onForeground(r));
    }
    if (!wanted) {
      this.unlisten?.();
      this.unlisten = null;
      this.ctx = { ...emptyWorkContext(Date.now()), focusMode };
    }
    this.active = wanted;
    this.ctx = { ...this.ctx, focusMode };
    if (wanted && record) this.onForeground(record);
    else this.notify();
  }

  setScreenSummary(summary: string, appName: string): void {
    this.ctx = { ...this.ctx, screen: { summary, at: Date.now(), app: appName } };
    this.notify();
  }

  onForeground(record: ForegroundApp): void {
    if (!this.active) return;
    const before = this.ctx.app?.key ?? null;
    this.ctx = applyForeground(this.ctx, record);
    this.notify();
    const app = this.ctx.app;
    if (app && app.key !== before && !record.excluded) {
      void this.afterSwitch(record.name).catch((error: unknown) => console.error("awareness", error));
    }
  }

  private async afterSwitch(app: string): Promise<void> {
    await this.checkAppReminders(app);
    await this.maybeTaskHint();
  }

  private async checkAppReminders(app: string): Promise<void> {
    if (!this.repo) return;
    for (const reminder of await this.repo.listReminders()) {
      if (!reminder.triggerApp || !appMatches(reminder.triggerApp, app)) continue;
      const now = Date.now();
      const last = this.lastAppReminder.get(reminder.id);
      if (last !== undefined && now - last < APP_REMINDER_SPACING_MS) continue;
      this.lastAppReminder.set(reminder.id, now);
      this.deps.fireAppReminder(reminder.id, reminder.text);
    }
  }

  private async maybeTaskHint(): Promise<void> {
    const settings = this.host.settings.get();
    if (settings.proactive.mode !== "task-aware" || !this.repo) return;
    if (Date.now() - this.lastTaskHint < TASK_HINT_SPACING_MS) return;
    // No timer measures full-screen use in this mode, so the hint asks itself.
    const fullscreenBusy = await this.host.system.fullscreenBusy().then(
      (busy) => busy === true,
      () => false,
    );
    const state = { ...this.deps.proactiveState(), fullscreenBusy };
    const asGentle = { ...settings, proactive: { ...settings.proactive, mode: "gentle" } };
    if (!mayCheckIn(asGentle, state, Date.now()).allowed) return;
    const hint = await this.hintText();
    if (!hint) return;
    this.lastTaskHint = Date.now();
    this.deps.hint(hint);
  }

  private async hintText(): Promise<string | null> {
    const repo = this.repo!;
    const now = Date.now();
    const overdue = (await repo.listTasks(false)).find((task) => task.dueAt !== null && task.dueAt < now);
    if (overdue) return `Quick heads-up: \u201c${overdue.title}\u201d is past its due time. Want to tackle it or move it?`;
    if (this.ctx.app?.category !== "ide") return null;
    const project = (await repo.listProjects()).find((p) => p.nextSteps !== "");
    if (!project) return null;
    return `Back to coding? Last time you noted the next step for ${project.name}: ${project.nextSteps}`;
  }

  private snapshot(): AwarenessSnapshot {
    return { active: this.active, context: this.ctx };
  }

  private notify(): void {
    const snapshot = this.snapshot();
    for (const listener of [...this.listeners]) listener(snapshot);
  }
}
