import type { ChatController } from "../chat/controller";
import type { HostApi, MavoRepository } from "../../core";
import type { BodyService } from "../body";
import type { SpeechRouter } from "../chat/speech";
import type { ClickThroughControl } from "../window/click-through";

// The faces of the live services that the companion's view reads; the
// services themselves are built by startServices.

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

export interface RoamService {
  readonly roamer: {
    readonly state: string;
    /** The user picked her up: any walk ends, and where she is let go is home. */
    grabbed(): void;
  };
  subscribe(listener: (state: string, direction: number) => void): () => void;
}

export interface AwarenessViewState {
  active: boolean;
  paused: boolean;
  appName: string | null;
  excluded: boolean;
}

export interface AwarenessView {
  subscribe(listener: (state: AwarenessViewState) => void): () => void;
}

export interface ScreenWorkerState {
  active: boolean;
  nextAt: number | null;
}

export interface ScreenWorkerView {
  subscribe(listener: (state: ScreenWorkerState) => void): () => void;
}

export interface CheckInService {
  noteUserActivity(): void;
}

export interface ReminderService {
  reschedule(): unknown;
}

export interface CompanionServices {
  host: HostApi;
  repo: MavoRepository | null;
  /** Why the database could not be opened (the sentence the user is told), or null. */
  databaseProblem?: string | null;
  controller: ChatController;
  tts: SpeechRouter;
  voice: PushToTalkService;
  handsFree: HandsFreeService;
  awareness: AwarenessView;
  screenWorker: ScreenWorkerView;
  /** Null without a database: reminders live in it. */
  reminders: ReminderService | null;
  roam: RoamService;
  body: BodyService;
  proactive: CheckInService;
  clickThrough: ClickThroughControl;
  sleep: SleepService;
}
