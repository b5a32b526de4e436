import type { ChatController } from "../chat/controller";
import type { HostApi, MavoRepository } from "../../core";
import type { BodyService } from "../body";
import type { SpeechRouter } from "../chat/speech";
import type { ClickThroughControl } from "../window/click-through";

// The shapes below are what the companion reads from services that other
// areas build (listening, sleep, roaming, awareness, screen, check-ins,
// reminders). Until one exists its member is null and the view shows it off.

export interface PushToTalkState {
  recording: boolean;
  level: number;
  transcribing: boolean;
}

export interface PushToTalkService {
  toggle(): unknown;
  cancel(): unknown;
  subscribe(listener: (state: PushToTalkState) => void): () => void;
}

export interface HandsFreeState {
  enabled: boolean;
  wakeOnly: boolean;
  conversing: boolean;
  transcribing: boolean;
  hearing: boolean;
  heard: string;
  error: string;
  device: string | null;
}

export interface HandsFreeService {
  subscribe(listener: (state: HandsFreeState) => void): () => void;
  /** Asleep it listens only for the wake phrase, or not at all. */
  setMode?(mode: "wake-only" | "normal" | "off"): Promise<void> | void;
  listenForCommand?(): void;
}

export interface SleepTransition {
  from: string;
  to: string;
}

export interface SleepService {
  readonly state: string;
  readonly asleep: boolean;
  toggle(source: string): Promise<unknown>;
  sleep(source: string): Promise<unknown>;
  wake(source: string, options?: { greet?: boolean; command?: string }): Promise<unknown>;
  subscribe(listener: (transition: SleepTransition) => void): () => void;
}

export interface RoamerLike {
  readonly state: string;
  readonly autonomous: boolean;
  activity(): void;
  sleepNow(): unknown;
  wakeUp(): unknown;
}

export interface RoamService {
  roamer: RoamerLike | null;
  subscribe(listener: (state: string, direction: number) => void): () => void;
}

export interface AwarenessViewState {
  active: boolean;
  paused: boolean;
  appName: string | null;
  excluded: boolean;
}

export interface AwarenessServiceLike {
  subscribe(listener: (state: AwarenessViewState) => void): () => void;
  /** Suspended while the companion sleeps. */
  suspend?(on: boolean): Promise<void> | void;
}

export interface ScreenWorkerState {
  active: boolean;
  nextAt: number | null;
}

export interface ScreenWorkerLike {
  subscribe(listener: (state: ScreenWorkerState) => void): () => void;
  suspend?(on: boolean): void;
}

export interface ReminderSchedulerLike {
  reschedule(): unknown;
}

export interface ProactiveSchedulerLike {
  noteUserActivity(): void;
}

export interface CompanionServices {
  host: HostApi;
  repo: MavoRepository | null;
  /** Why the database could not be opened (the sentence the user is told), or null. */
  databaseProblem?: string | null;
  controller: ChatController;
  tts: SpeechRouter;
  voice: PushToTalkService | null;
  handsFree: HandsFreeService | null;
  awareness: AwarenessServiceLike | null;
  screenWorker: ScreenWorkerLike | null;
  reminders: ReminderSchedulerLike | null;
  roam: RoamService;
  body: BodyService;
  proactive: ProactiveSchedulerLike | null;
  clickThrough: ClickThroughControl;
  sleep: SleepService | null;
}
