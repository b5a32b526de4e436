import { ANIMATION_PRIORITIES, type AnimationState } from "../avatar/director";
import type { ChatState } from "../../core";
import { EVENTS } from "../../core/events";
import type { CompanionServices, HandsFreeState, PushToTalkState } from "../services/types";
import { baseState, EMOTION_ANIMATIONS, wantsExplanation } from "./avatar-rules";
import type { AvatarStageLike, DirectorControls } from "./stage-types";

export const VISIBILITY_EVENT = EVENTS.companionVisibility;
const SPEECH_TICK_MS = 50;
const EMOTION_TICK_MS = 500;
const CURSOR_TICK_MS = 125;

type BoundServices = Pick<CompanionServices, "host" | "controller" | "voice" | "handsFree" | "roam" | "body" | "sleep">;

/** Connects the services to the avatar: base state, gestures, speech, gaze and colouring. Returns the undo. */
export function bindAvatar(director: DirectorControls, stage: AvatarStageLike, services: BoundServices): () => void {
  const { controller, host } = services;
  const undo: Array<() => void> = [];
  let chat: ChatState = controller.state;
  let explaining = chat.busy && wantsExplanation(chat);
  let handsFree: HandsFreeState | null = null;
  let pushToTalk: PushToTalkState | null = null;
  let roamState = services.roam.roamer.state;
  let rememberedEmotion = "neutral";

  const asleep = () => services.sleep.asleep;
  const refreshBase = () => {
    director.setBase(
      baseState({ chat, explaining, asleep: asleep(), roamState, body: services.body.get(), handsFree, pushToTalk }) as AnimationState,
    );
  };

  // Speech level: a fast rise and a smooth fall, sampled only while speaking.
  let speechTimer: ReturnType<typeof setInterval> | null = null;
  let level = 0;
  const followSpeech = (speaking: boolean) => {
    if (speaking && speechTimer === null) {
      speechTimer = setInterval(() => {
        level = Math.max(controller.currentSpeechLevel, level * 0.8);
        stage.setSpeech(level);
      }, SPEECH_TICK_MS);
    } else if (!speaking && speechTimer !== null) {
      clearInterval(speechTimer);
      speechTimer = null;
      level = 0;
      stage.setSpeech(0);
    }
  };

  const onChat = (next: ChatState) => {
    const previous = chat;
    chat = next;
    if (next.busy && !previous.busy) explaining = wantsExplanation(next);
    if (next.mood === "noticed" && previous.mood !== "noticed") director.play("greeting");
    if (next.activity !== previous.activity && next.activity?.includes("Opening your browser")) {
      director.play("pointing", { queue: true });
    }
    followSpeech(next.speaking);
    refreshBase();
  };
  undo.push(controller.subscribe(onChat));

  undo.push(
    services.handsFree.subscribe((state) => {
      handsFree = state;
      refreshBase();
    }),
  );
  undo.push(
    services.voice.subscribe((state) => {
      pushToTalk = state;
      refreshBase();
    }),
  );
  undo.push(
    services.roam.subscribe((state, direction) => {
      roamState = state;
      stage.setWalkDir(direction);
      refreshBase();
    }),
  );
  let lastMove = services.body.get().move;
  undo.push(
    services.body.subscribe((body) => {
      refreshBase();
      if (body.move !== null && body.move !== lastMove) {
        director.play(body.move as AnimationState, { priority: ANIMATION_PRIORITIES.conversation });
      }
      lastMove = body.move;
    }),
  );
  undo.push(
    services.sleep.subscribe((transition) => {
      refreshBase();
      if (transition.to === "waking") {
        director.play("waking");
        director.play("greeting", { queue: true });
      }
    }),
  );

  // Emotion: colour on every change and every 500 ms so the fading shows; one gesture per new feeling.
  const onEmotion = () => {
    const state = controller.emotion.state;
    stage.setEmotion({ valence: state.valence, arousal: state.arousal, tilt: state.tilt });
    const gesture = EMOTION_ANIMATIONS[state.primary];
    if (state.primary !== rememberedEmotion && gesture && state.intensity >= 0.45) {
      director.play(gesture as AnimationState, { queue: true });
    }
    rememberedEmotion = state.intensity < 0.05 ? "neutral" : state.primary;
  };
  undo.push(controller.emotion.subscribe(onEmotion));
  const emotionTimer = setInterval(onEmotion, EMOTION_TICK_MS);
  undo.push(() => clearInterval(emotionTimer));

  // Every interruption plays the interrupted gesture, after the listeners the services added.
  undo.push(controller.on("interrupt", () => director.interrupt()));

  undo.push(followCursor(stage, services));

  let active = true;
  host.events
    .listen<boolean>(VISIBILITY_EVENT, (visible) => (visible ? stage.resume() : stage.pause()))
    .then((stop) => {
      if (active) undo.push(stop);
      else stop();
    })
    .catch(() => undefined);

  followSpeech(chat.speaking);
  refreshBase();
  return () => {
    active = false;
    followSpeech(false);
    for (const step of undo.splice(0).reverse()) step();
  };
}

/**
 * Eyes follow the pointer across the screen, polled gently and never with a
 * query outstanding. While neither the pointer nor her window has moved, the
 * look is the one worked out last, so only the pointer is asked for; the
 * window's place is read again once either moves (its move reports only say
 * that it moved). Each call is a round trip to the host, which pays for it.
 */
function followCursor(stage: AvatarStageLike, services: Pick<BoundServices, "host" | "sleep">): () => void {
  const { host } = services;
  let waiting = false;
  let seen: { key: string; x: number; y: number } | null = null;
  let moved = false;
  let active = true;
  let stopMoves: (() => void) | null = null;
  host.window
    .onMoved(() => {
      moved = true;
    })
    .then((stop) => {
      if (active) stopMoves = stop;
      else stop();
    })
    .catch(() => undefined);
  const timer = setInterval(() => {
    if (waiting || document.hidden || !host.settings.get().companion.followCursor || services.sleep.asleep) {
      if (!waiting) seen = null;
      return;
    }
    waiting = true;
    const ratio = window.devicePixelRatio || 1;
    const width = window.innerWidth * ratio;
    const height = window.innerHeight * ratio;
    host.window
      .cursor()
      .then(async (cursor) => {
        if (!cursor) return;
        const key = `${cursor.x},${cursor.y},${width},${height}`;
        // The same look again: the pointer over her or leaving her view may have set another since.
        if (seen?.key === key && !moved) return stage.setLook(seen.x, seen.y);
        moved = false;
        seen = null;
        const position = await host.window.getPosition();
        if (!position) return;
        const x = clamp((cursor.x - (position.x + width / 2)) / (width * 2.5));
        const y = clamp((cursor.y - (position.y + height * 0.28)) / (height * 1.5));
        stage.setLook(x, y);
        seen = { key, x, y };
      })
      .catch(() => {
        // A failed query is skipped until the next tick, which asks again in full.
        seen = null;
      })
      .finally(() => {
        waiting = false;
      });
  }, CURSOR_TICK_MS);
  return () => {
    active = false;
    clearInterval(timer);
    stopMoves?.();
  };
}

function clamp(value: number): number {
  return Math.min(1, Math.max(-1, value));
}
