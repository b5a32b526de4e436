import { useRef, useState, type PointerEvent, type RefObject } from "react";
import { PressTracker } from "./press-tracker";
import type { AvatarStageLike, StageStatus } from "./stage-types";

interface Props {
  canvasRef: RefObject<HTMLDivElement | null>;
  stageRef: RefObject<AvatarStageLike | null>;
  status: StageStatus;
  /** The stage's first frame is on screen: the poster may go. */
  frameShown: boolean;
  onRetry(): void;
  /** A drag began; from is where the press was, in the window. */
  onDrag(from: { x: number; y: number }): void;
  onClick(): void;
  /** Once the poster is decoded, or known broken: the window then has the character to show. */
  onPosterShown?(): void;
}

export const POSTER_URL = "/mavo-poster.webp";

/** The character: click to type, drag to move. */
export function AvatarArea({ canvasRef, stageRef, status, frameShown, onRetry, onDrag, onClick, onPosterShown }: Props) {
  const [posterBroken, setPosterBroken] = useState(false);
  // One tracker for the life of the view: a press made while the services
  // arrive (new handlers) still becomes a drag or a click.
  const actions = useRef({ onDrag, onClick });
  actions.current = { onDrag, onClick };
  const [tracker] = useState(() => new PressTracker({ drag: (from) => actions.current.onDrag(from), click: () => actions.current.onClick() }));
  const look = (event: PointerEvent<HTMLDivElement>) => {
    const box = event.currentTarget.getBoundingClientRect();
    if (box.width <= 0 || box.height <= 0) return;
    const x = ((event.clientX - box.left) / box.width) * 2 - 1;
    const y = ((event.clientY - box.top) / box.height) * 2 - 1;
    stageRef.current?.setLook(Math.max(-1, Math.min(1, x)), Math.max(-1, Math.min(1, y)));
  };
  const ready = status.state === "ready";
  // The poster stays under the stage until the stage's first frame is on
  // screen: a ready stage has drawn nothing yet, and she would vanish meanwhile.
  const posterShown = !(ready && frameShown) && !posterBroken;
  return (
    <div
      className="avatar-area"
      role="button"
      aria-label="Mavo. Click to type, drag to move."
      onPointerDown={(event) => tracker.down(event.clientX, event.clientY, event.button)}
      onPointerMove={(event) => {
        look(event);
        tracker.move(event.clientX, event.clientY);
      }}
      onPointerUp={() => tracker.up()}
      onPointerCancel={() => tracker.cancel()}
    >
      <div className="avatar-shadow" aria-hidden="true" />
      {posterShown && (
        <img
          className="avatar-poster"
          src={POSTER_URL}
          alt=""
          draggable={false}
          onLoad={(event) => {
            const shown = () => {
              // For the start-up bench: when the poster can be drawn.
              performance.mark?.("mavo:poster");
              onPosterShown?.();
            };
            const image = event.currentTarget;
            (typeof image.decode === "function" ? image.decode() : Promise.resolve()).then(shown, shown);
          }}
          onError={() => {
            setPosterBroken(true);
            onPosterShown?.();
          }}
        />
      )}
      <div ref={canvasRef} className={`avatar-stage${ready ? " ready" : ""}`} />
      {status.state === "error" && (
        <button
          type="button"
          className="retry-badge"
          title={status.message}
          onPointerDown={(event) => event.stopPropagation()}
          onPointerUp={(event) => event.stopPropagation()}
          onClick={onRetry}
        >
          3D view unavailable (still picture) · Retry
        </button>
      )}
    </div>
  );
}
