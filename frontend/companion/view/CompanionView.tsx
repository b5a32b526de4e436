import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { useSettings, type ChatState, type HostApi, type Settings } from "../../core";
import type { CompanionServices, HandsFreeState, PushToTalkState } from "../services/types";
import { AvatarArea } from "./AvatarArea";
import { clickOnHer } from "./click-on-her";
import { QuickInput } from "./QuickInput";
import { reportFailure } from "./report-failure";
import { SleepLetters } from "./SleepLetters";
import { SpeechBubble } from "./SpeechBubble";
import type { AvatarStageLike, StageFactory } from "./stage-types";
import { StatusBadges } from "./StatusBadges";
import { StatusDots } from "./StatusDots";
import { tellDrawn } from "./tell-drawn";
import { Toolbar } from "./Toolbar";
import { useAvatarBinding, useAvatarStage, useRendererInfo } from "./use-avatar-stage";
import { useBubblePlace } from "./use-bubble-place";
import { useBubbleVisible } from "./use-bubble-visible";
import { useReturnFocus } from "./use-return-focus";
import { useSubscription } from "./use-subscription";

interface Props {
  host: HostApi;
  /** Null while the services still start: the character shows meanwhile, the rest joins them. */
  services: CompanionServices | null;
  createStage: StageFactory;
  /** Told once the window has something of the character to show (the poster, or a broken one). */
  onPosterShown?: () => void;
  /** Told when the user begins to drag her, services or not. */
  onUserDrag?: () => void;
}

function useAsleep(services: CompanionServices): boolean {
  const sleep = services.sleep;
  const [asleep, setAsleep] = useState(sleep.asleep);
  useEffect(() => {
    setAsleep(sleep.asleep);
    return sleep.subscribe(() => setAsleep(sleep.asleep));
  }, [sleep]);
  return asleep;
}

function useRoamState(services: CompanionServices): string {
  const [state, setState] = useState(services.roam.roamer.state);
  useEffect(() => services.roam.subscribe((next) => setState(next)), [services.roam]);
  return state;
}

/** What the services publish for the view. */
function useServiceState(services: CompanionServices) {
  const { controller } = services;
  const chat = useSubscription<ChatState>(
    useCallback((listener: (state: ChatState) => void) => controller.subscribe(listener), [controller]),
    controller.state,
  );
  const clickThrough = useSubscription<boolean>(
    useCallback((listener: (on: boolean) => void) => services.clickThrough.subscribe(listener), [services.clickThrough]),
    services.clickThrough.get(),
  );
  const pushToTalk = useSubscription<PushToTalkState | null>(
    useCallback((listener: (state: PushToTalkState) => void) => services.voice.subscribe(listener), [services.voice]),
    null,
  );
  const handsFree = useSubscription<HandsFreeState | null>(
    useCallback((listener: (state: HandsFreeState) => void) => services.handsFree.subscribe(listener), [services.handsFree]),
    null,
  );
  const awareness = useSubscription(
    useCallback(
      (listener: Parameters<CompanionServices["awareness"]["subscribe"]>[0]) => services.awareness.subscribe(listener),
      [services.awareness],
    ),
    null,
  );
  const screen = useSubscription(
    useCallback(
      (listener: Parameters<CompanionServices["screenWorker"]["subscribe"]>[0]) => services.screenWorker.subscribe(listener),
      [services.screenWorker],
    ),
    null,
  );
  const asleep = useAsleep(services);
  const roamState = useRoamState(services);
  return { chat, clickThrough, pushToTalk, handsFree, awareness, screen, asleep, roamState };
}

export function CompanionView({ host, services, createStage, onPosterShown, onUserDrag }: Props) {
  const [settings] = useSettings();
  const [inputOpen, setInputOpen] = useState(false);
  const rootRef = useRef<HTMLDivElement | null>(null);
  const frameDrawn = useCallback(() => tellDrawn(host, "frame"), [host]);
  const { canvasRef, stageRef, stage, status, frameShown, retry } = useAvatarStage(
    settings,
    createStage,
    useRendererInfo(host),
    frameDrawn,
  );
  const posterShown = useCallback(() => {
    onPosterShown?.();
    tellDrawn(host, "poster");
  }, [host, onPosterShown]);
  useAvatarBinding(stage, services);

  const controller = services?.controller ?? null;
  const roamer = services?.roam.roamer ?? null;
  const onDrag = useCallback(
    (from: { x: number; y: number }) => {
      // Picked up, she stops whatever walk she is on: where she is let go is her home.
      roamer?.grabbed();
      onUserDrag?.();
      void host.window.startDrag(from).catch(reportFailure("move the window", controller ? (text) => controller.notify(text) : undefined));
    },
    [host, controller, roamer, onUserDrag],
  );
  // The draft outlives the input, so what was typed is there when it opens again.
  const [draft, setDraft] = useState("");
  const [focusRequest, setFocusRequest] = useState(0);
  const inputOpenRef = useRef(inputOpen);
  inputOpenRef.current = inputOpen;
  const draftRef = useRef(draft);
  draftRef.current = draft;
  const sleep = services?.sleep ?? null;
  const onClick = useCallback(() => {
    if (!controller) return;
    const { call, input } = clickOnHer({
      asleep: (sleep?.asleep ?? false) || roamer?.state === "sleeping",
      inputOpen: inputOpenRef.current,
      draft: draftRef.current,
      busy: controller.state.busy,
      speaking: controller.state.speaking,
    });
    if (call) controller.invoke(call);
    if (input === "focus") setFocusRequest((n) => n + 1);
    else setInputOpen(input === "open");
  }, [controller, sleep, roamer]);

  const compact = settings.companion.compact;
  const showToolbarClass = inputOpen ? " input-open" : "";
  const avatar = (
    <AvatarArea
      canvasRef={canvasRef}
      stageRef={stageRef}
      status={status}
      frameShown={frameShown}
      onRetry={retry}
      onDrag={onDrag}
      onClick={onClick}
      onPosterShown={posterShown}
    />
  );
  // The character keeps its place among the root's children whether the
  // services are there or not, so its canvas survives their arrival.
  return (
    <div
      ref={rootRef}
      className={`companion-root${compact ? " compact" : ""}${showToolbarClass}`}
      onPointerLeave={() => stageRef.current?.setLook(0, 0)}
    >
      {services ? <LiveTop services={services} settings={settings} stageRef={stageRef} /> : <div className="bubble-area" />}
      {avatar}
      {services && (
        <LiveBottom
          services={services}
          settings={settings}
          input={{ open: inputOpen, setOpen: setInputOpen, draft, setDraft, focusRequest }}
        />
      )}
    </div>
  );
}

interface LiveProps {
  services: CompanionServices;
  settings: Settings;
}

/** Above the character: status dots, toolbar and speech bubble. */
function LiveTop({ services, settings, stageRef }: LiveProps & { stageRef: RefObject<AvatarStageLike | null> }) {
  const { controller, host } = services;
  const { chat, clickThrough, pushToTalk, awareness, screen, asleep } = useServiceState(services);
  const bubbleShown = useBubbleVisible(chat);
  const place = useBubblePlace(host, bubbleShown);
  const onHide = useCallback(() => {
    stageRef.current?.pause();
    void host.window.hide().catch(reportFailure("hide the window", (text) => controller.notify(text)));
  }, [host, stageRef, controller]);
  // Opening on her right, the bubble leaves her left to the toolbar and the dots.
  return (
    <div className={`companion-top${place.side === "right" ? " bubble-right" : ""}`}>
      <StatusDots
        settings={settings}
        awareness={awareness}
        screen={screen}
        onToggleAwareness={() =>
          void host.settings
            .update((draft) => {
              draft.awareness.paused = !draft.awareness.paused;
            })
            .catch(
              reportFailure(awareness?.paused ? "resume desktop awareness" : "pause desktop awareness", (text) =>
                controller.notify(text),
              ),
            )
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
      <div className="bubble-area" style={{ left: place.left, right: place.right }}>
        {bubbleShown && (
          <SpeechBubble
            state={chat}
            controller={controller}
            captionsOn={settings.voice.captions}
            translationTarget={settings.translation.target}
          />
        )}
      </div>
    </div>
  );
}

/** The quick input as the view holds it: open or not, its draft, and requests to take the focus. */
interface QuickInputState {
  open: boolean;
  setOpen(open: boolean): void;
  draft: string;
  setDraft(text: string): void;
  focusRequest: number;
}

/** Below the character: sleep letters, status badges and the quick input. */
function LiveBottom({ services, settings, input }: LiveProps & { input: QuickInputState }) {
  const { controller } = services;
  const { chat, clickThrough, pushToTalk, handsFree, asleep, roamState } = useServiceState(services);
  const inputShown = input.open && !clickThrough;
  useReturnFocus(services.host, inputShown);
  return (
    <>
      {roamState === "sleeping" && <SleepLetters settings={settings} />}
      <StatusBadges
        settings={settings}
        asleep={asleep}
        clickThrough={clickThrough}
        pushToTalk={pushToTalk}
        handsFree={handsFree}
        databaseProblem={services.databaseProblem ?? null}
        onCancelRecording={() => void services.voice.cancel()}
      />
      {inputShown && (
        <QuickInput
          busy={chat.busy}
          text={input.draft}
          focusRequest={input.focusRequest}
          onText={input.setDraft}
          onClose={() => input.setOpen(false)}
          send={(command) =>
            void controller
              .handle(command)
              .catch(reportFailure(command.type === "cancel" ? "stop the reply" : "send your message", (text) => controller.notify(text)))
          }
        />
      )}
    </>
  );
}
