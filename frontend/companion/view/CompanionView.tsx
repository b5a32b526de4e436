import { useCallback, useEffect, useRef, useState } from "react";
import { useSettings, type ChatState } from "../../core";
import type { CompanionServices, HandsFreeState, PushToTalkState } from "../services/types";
import { AvatarArea } from "./AvatarArea";
import { bindAvatar } from "./bind-avatar";
import { QuickInput } from "./QuickInput";
import { SleepLetters } from "./SleepLetters";
import { SpeechBubble } from "./SpeechBubble";
import type { AvatarStageLike, StageFactory } from "./stage-types";
import { StatusBadges } from "./StatusBadges";
import { StatusDots } from "./StatusDots";
import { Toolbar } from "./Toolbar";
import { useAvatarStage } from "./use-avatar-stage";
import { useBubbleVisible } from "./use-bubble-visible";
import { useSubscription } from "./use-subscription";
import { useWindowShape } from "./use-window-shape";

interface Props {
  services: CompanionServices;
  createStage: StageFactory;
}

function useAsleep(services: CompanionServices): boolean {
  const sleep = services.sleep;
  const [asleep, setAsleep] = useState(sleep?.asleep === true);
  useEffect(() => {
    if (!sleep) return;
    setAsleep(sleep.asleep);
    return sleep.subscribe(() => setAsleep(sleep.asleep));
  }, [sleep]);
  return asleep;
}

function useRoamState(services: CompanionServices): string {
  const [state, setState] = useState(services.roam.roamer?.state ?? "home");
  useEffect(() => services.roam.subscribe((next) => setState(next)), [services.roam]);
  return state;
}

export function CompanionView({ services, createStage }: Props) {
  const { controller, host } = services;
  const [settings] = useSettings();
  const chat = useSubscription<ChatState>(
    useCallback((listener: (state: ChatState) => void) => controller.subscribe(listener), [controller]),
    controller.state,
  );
  const clickThrough = useSubscription<boolean>(
    useCallback((listener: (on: boolean) => void) => services.clickThrough.subscribe(listener), [services.clickThrough]),
    services.clickThrough.get(),
  );
  const pushToTalk = useSubscription<PushToTalkState | null>(
    useCallback((listener: (state: PushToTalkState) => void) => services.voice?.subscribe(listener) ?? (() => undefined), [services.voice]),
    null,
  );
  const handsFree = useSubscription<HandsFreeState | null>(
    useCallback((listener: (state: HandsFreeState) => void) => services.handsFree?.subscribe(listener) ?? (() => undefined), [services.handsFree]),
    null,
  );
  const awareness = useSubscription(
    useCallback(
      (listener: Parameters<NonNullable<CompanionServices["awareness"]>["subscribe"]>[0]) =>
        services.awareness?.subscribe(listener) ?? (() => undefined),
      [services.awareness],
    ),
    null,
  );
  const screen = useSubscription(
    useCallback(
      (listener: Parameters<NonNullable<CompanionServices["screenWorker"]>["subscribe"]>[0]) =>
        services.screenWorker?.subscribe(listener) ?? (() => undefined),
      [services.screenWorker],
    ),
    null,
  );
  const asleep = useAsleep(services);
  const roamState = useRoamState(services);
  const [inputOpen, setInputOpen] = useState(false);
  const [inputText, setInputText] = useState("");
  const bubbleShown = useBubbleVisible(chat);
  const rootRef = useRef<HTMLDivElement | null>(null);
  const attachShape = useWindowShape(host, rootRef);

  const bind = useCallback(
    (stage: AvatarStageLike) => {
      const unbind = bindAvatar(stage.anim, stage, services);
      const detach = attachShape(stage);
      return () => {
        detach();
        unbind();
      };
    },
    [services, attachShape],
  );
  const { canvasRef, stageRef, status, retry } = useAvatarStage(settings, bind, createStage);

  const onDrag = useCallback(() => void host.window.startDrag().catch(() => undefined), [host]);
  const inputOpenRef = useRef(inputOpen);
  inputOpenRef.current = inputOpen;
  // A click greets only when nothing runs; while a reply is spoken it just says "noticed".
  const onClick = useCallback(() => {
    if (!inputOpenRef.current && !controller.state.busy) controller.invoke({ greet: !controller.state.speaking });
    setInputOpen(!inputOpenRef.current);
  }, [controller]);
  const onHide = useCallback(() => {
    stageRef.current?.pause();
    void host.window.hide().catch(() => undefined);
  }, [host, stageRef]);

  const compact = settings.companion.compact;
  const showToolbarClass = inputOpen ? " input-open" : "";
  return (
    <div
      ref={rootRef}
      className={`companion-root${compact ? " compact" : ""}${showToolbarClass}`}
      onPointerLeave={() => stageRef.current?.setLook(0, 0)}
    >
      <StatusDots
        settings={settings}
        awareness={awareness}
        screen={screen}
        onToggleAwareness={() =>
          void host.settings
            .update((draft) => {
              draft.awareness.paused = !draft.awareness.paused;
            })
            .catch(() => undefined)
        }
      />
      <Toolbar
        services={services}
        settings={settings}
        speaking={chat.speaking}
        asleep={asleep}
        clickThrough={clickThrough}
        pushToTalk={pushToTalk}
        onHide={onHide}
      />
      <div className="bubble-area">
        {bubbleShown && (
          <SpeechBubble
            state={chat}
            controller={controller}
            captionsOn={settings.voice.captions}
            translationTarget={settings.translation.target}
          />
        )}
      </div>
      <AvatarArea
        canvasRef={canvasRef}
        stageRef={stageRef}
        status={status}
        onRetry={retry}
        onDrag={onDrag}
        onClick={onClick}
      />
      {roamState === "sleeping" && <SleepLetters />}
      <StatusBadges
        settings={settings}
        asleep={asleep}
        clickThrough={clickThrough}
        pushToTalk={pushToTalk}
        handsFree={handsFree}
        databaseProblem={services.databaseProblem ?? null}
        onCancelRecording={() => void services.voice?.cancel()}
      />
      {inputOpen && !clickThrough && (
        <QuickInput
          busy={chat.busy}
          text={inputText}
          onText={setInputText}
          onClose={() => setInputOpen(false)}
          send={(command) => void controller.handle(command).catch(() => undefined)}
        />
      )}
    </div>
  );
}
