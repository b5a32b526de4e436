// The companion's body, its roaming and its sleep as the start builds them:
// one stage, since each of the three reaches the other two.
import { EVENTS, type HostApi } from "../../core";
import { BodyStateService, createBodyCommandHandler, standWhenWalking } from "../body";
import type { ChatController } from "../chat/controller";
import type { SpeechRouter } from "../chat/speech";
import type { HandsFreeListener } from "../listening";
import { followWorkArea, Roamer } from "../roam";
import { SleepController } from "../sleep";
import { reportFailure } from "../view/report-failure";
import type { RoamService } from "./types";
import { warmUpVoice } from "./voice-warmup";

const ignore = () => undefined;

export interface Life {
  body: BodyStateService;
  roamer: Roamer;
  roam: RoamService & { readonly roamer: Roamer };
  sleep: SleepController;
  /** Asleep, or lying down on its own. */
  asleep(): boolean;
  /** Adds work that pauses while the companion sleeps, in the order added. */
  pauseWhileAsleep(suspend: (on: boolean) => Promise<void> | void): void;
  /** Her window is on screen (the start showed it): from now on she may roam. */
  shown(): void;
}

/**
 * She roams only once she is on screen: a window never shown has no place of
 * hers to leave or come back to. On a first run that is when the setup guide
 * shows her, however long it took; the window says so whoever showed it. A
 * show before this listens (the page's own, at its start) is told through
 * `Life.shown` by whoever made it.
 */
function roamOnceShown(host: HostApi, roamer: Roamer): void {
  host.events
    .listen<boolean>(EVENTS.companionVisibility, (visible) => {
      if (visible) roamer.shown();
    })
    .catch((error: unknown) => console.error("The companion will not roam until Mavo starts again", error));
}

/** She keeps off the panel while it is on screen: told when it comes and goes. */
function keepOffPanel(host: HostApi, roamer: Roamer): void {
  host.events
    .listen<boolean>(EVENTS.panelVisibility, (visible) => {
      if (visible) void roamer.panelShown();
      else roamer.panelHidden();
    })
    .catch((error: unknown) => console.error("The companion will not step off the panel when it opens", error));
}

/** Builds the body, the roamer and the sleep controller, tied to the conversation and the mic. */
export function startLife(host: HostApi, controller: ChatController, tts: SpeechRouter, handsFree: HandsFreeListener): Life {
  const roamListeners = new Set<(state: string, direction: number) => void>();
  const roamer = new Roamer({
    getSettings: () => host.settings.get(),
    getBounds: () => host.window.screenBounds().catch(() => null),
    getPosition: () => host.window.getPosition().catch(() => null),
    moveTo: (x, y) => host.window.setPosition(x, y).catch(ignore),
    fullscreenBusy: () => host.system.fullscreenBusy(),
    panelArea: () => host.window.panelArea().catch(() => null),
    onChange: (state, direction) => {
      for (const listener of [...roamListeners]) listener(state, direction);
    },
  });
  const roam = {
    roamer,
    subscribe(listener: (state: string, direction: number) => void) {
      roamListeners.add(listener);
      return () => void roamListeners.delete(listener);
    },
  };

  const background: Array<(on: boolean) => Promise<void> | void> = [];
  const sleep = new SleepController({
    host,
    interrupt: () => controller.interrupt(),
    say: (text) => controller.say(text),
    setMood: (mood) => controller.setMood(mood),
    send: (text) => controller.send(text),
    avatarSleep: () => roamer.sleepNow(),
    avatarWake: () => {
      roamer.wakeUp();
      // The stored flag still says asleep at this step; the voice is wanted now.
      const now = host.settings.get();
      void warmUpVoice(tts, { ...now, sleep: { ...now.sleep, asleep: false } });
    },
    suspendBackground: async (on) => {
      for (const suspend of background) await suspend(on);
    },
    setMicMode: (mode) => handsFree.setMode(mode),
    listenForCommand: () => handsFree.listenForCommand(),
  });

  // Every step of waking is tried, so she still wakes; the first failure is said.
  const wakeFailed = reportFailure("wake Mavo fully", (text) => controller.notify(text));
  controller.on("userActivity", () => roamer.activity());
  controller.on("wakeCall", () => {
    roamer.wakeUp();
    sleep.wake("message", { greet: false }).catch(wakeFailed);
  });
  controller.subscribe((state) => {
    if (state.busy || state.confirm) roamer.activity();
  });

  const body = new BodyStateService();
  controller.on(
    "bodyCommand",
    createBodyCommandHandler({ body, roamer: () => roamer, sleep: () => sleep, notify: (text) => controller.notify(text) }),
  );
  standWhenWalking(body, (listener) => roam.subscribe(listener));
  // Lying down after its idle time puts the whole companion to sleep.
  roam.subscribe((state) => {
    if (state === "sleeping" && !sleep.asleep) sleep.sleep("idle").catch(ignore);
  });

  // A failed step of waking is said; the state it ends in is whole.
  handsFree.onWakePhrase = (command) => void sleep.wake("wake_phrase", { command }).catch(wakeFailed);
  const feedActivity = () => {
    const state = controller.state;
    sleep.activity({ listening: handsFree.state.hearing, thinking: state.busy && !state.speaking, speaking: state.speaking });
  };
  controller.subscribe(feedActivity);
  let hearing = false;
  handsFree.subscribe((state) => {
    if (state.hearing === hearing) return;
    hearing = state.hearing;
    feedActivity();
  });

  roamer.start();
  roamOnceShown(host, roamer);
  keepOffPanel(host, roamer);
  followWorkArea({
    getBounds: () => host.window.screenBounds().catch(() => null),
    getPosition: () => host.window.getPosition().catch(() => null),
    moveTo: (x, y) => host.window.setPosition(x, y).catch(ignore),
    walking: () => roamer.state === "walking" || roamer.state === "waking",
    onChange: (listener) => host.events.listen(EVENTS.workArea, () => listener()),
  });
  return {
    body,
    roamer,
    roam,
    sleep,
    asleep: () => sleep.asleep || roamer.state === "sleeping",
    pauseWhileAsleep: (suspend) => void background.push(suspend),
    shown: () => roamer.shown(),
  };
}
