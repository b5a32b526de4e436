import { EVENTS, type HostApi } from "../../core";
import { containAtBottom, isShown, markParts, markPicture, readPicture, type Picture } from "./drawn-parts";
import { ShapeMask } from "./shape-mask";

/** How often the shape is looked at again while the host cuts the window to it. */
export const SHAPE_INTERVAL_MS = 250;

/** The avatar stage as far as its shape goes. */
export interface ShapedStage {
  onRendered(listener: (canvas: HTMLCanvasElement) => void): () => void;
  kick(): void;
}

/**
 * Tells the host what the companion page draws: the character's picture where
 * its alpha says so, and the page's own parts (bubble, input, buttons, badges).
 * Without a compositing manager the host cuts the window to it, so that the
 * desktop shows around the character and takes the clicks there; only then is
 * it looked at again, a few times a second, and sent only when it changed.
 */
export class WindowShapeReporter {
  private wantedFlag = false;
  private heardEvent = false;
  private stopped = false;
  private timer: ReturnType<typeof setInterval> | null = null;
  private lastSent: string | null = null;
  private sending = false;
  private again = false;
  private stage: ShapedStage | null = null;
  private frameWanted = false;
  private character: { canvas: HTMLCanvasElement; picture: Picture } | null = null;
  private poster: { key: string; picture: Picture | null } | null = null;
  private scratch: HTMLCanvasElement | null = null;

  constructor(
    private readonly host: HostApi,
    private readonly root: () => HTMLElement | null,
    private readonly measure: () => number[] | null = () => this.measurePage(),
  ) {}

  get wanted(): boolean {
    return this.wantedFlag;
  }

  /** Follows the host's word on compositing and sends the first shape, whose answer says whether more are wanted. */
  async start(): Promise<() => void> {
    const unlisten = await this.host.events.listen<boolean>(EVENTS.windowShape, (wanted) => {
      this.heardEvent = true;
      // The host's shape is from before the change: it gets the page's anew.
      this.lastSent = null;
      this.setWanted(wanted === true);
    });
    this.report();
    return () => {
      this.stopped = true;
      unlisten();
      this.stopTimer();
    };
  }

  /** The stage whose frames show the character; returns the detach. */
  attach(stage: ShapedStage): () => void {
    this.stage = stage;
    this.character = null;
    const off = stage.onRendered((canvas) => this.onFrame(canvas));
    if (this.wantedFlag) this.askFrame();
    return () => {
      off();
      if (this.stage !== stage) return;
      this.stage = null;
      this.character = null;
    };
  }

  /** Looks at the page now and sends its shape if it changed. */
  report(): void {
    if (this.stopped) return;
    const rects = this.measure();
    if (!rects) return;
    const key = rects.join(",");
    if (key === this.lastSent) return;
    if (this.sending) {
      this.again = true;
      return;
    }
    this.sending = true;
    this.lastSent = key;
    this.host.window
      .setShape(rects)
      .then(
        ({ wanted }) => {
          // The event is newer than any answer to a call that crossed it.
          if (!this.heardEvent) this.setWanted(wanted);
        },
        (error: unknown) => {
          this.lastSent = null;
          console.warn("window shape not taken", error);
        },
      )
      .finally(() => {
        this.sending = false;
        if (this.again && this.wantedFlag) {
          this.again = false;
          this.report();
        }
      });
  }

  private setWanted(on: boolean): void {
    if (on === this.wantedFlag) return;
    this.wantedFlag = on;
    if (on) {
      this.askFrame();
      this.timer = setInterval(() => this.tick(), SHAPE_INTERVAL_MS);
      this.report();
    } else {
      this.stopTimer();
      this.character = null;
      this.poster = null;
    }
  }

  private tick(): void {
    this.frameWanted = true;
    this.report();
  }

  private askFrame(): void {
    this.frameWanted = true;
    // With animation off the stage draws only when asked.
    if (!this.character) this.stage?.kick();
  }

  private stopTimer(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }

  private scratchCanvas(): HTMLCanvasElement {
    this.scratch ??= document.createElement("canvas");
    return this.scratch;
  }

  // Right after a frame is drawn, the only time its pixels can be read back.
  private onFrame(canvas: HTMLCanvasElement): void {
    if (!this.wantedFlag || !this.frameWanted) return;
    this.frameWanted = false;
    const picture = readPicture(canvas, Math.round(canvas.clientWidth), Math.round(canvas.clientHeight), this.scratchCanvas());
    this.character = picture ? { canvas, picture } : null;
    // Sent now, not at the next look: a shape behind her pose shows black
    // where she was and cuts away where she went.
    this.report();
  }

  private posterPicture(img: HTMLImageElement): Picture | null {
    const box = img.getBoundingClientRect();
    const width = Math.round(box.width);
    const height = Math.round(box.height);
    const key = `${img.currentSrc || img.src} ${width}x${height}`;
    if (this.poster?.key !== key) {
      const place = containAtBottom({ width: img.naturalWidth, height: img.naturalHeight }, { width, height });
      this.poster = { key, picture: readPicture(img, width, height, this.scratchCanvas(), place) };
    }
    return this.poster.picture;
  }

  private measurePage(): number[] | null {
    const root = this.root();
    if (!root) return null;
    const mask = new ShapeMask(Math.round(window.innerWidth), Math.round(window.innerHeight));
    const character = this.character;
    if (character && character.canvas.isConnected && isShown(character.canvas, root)) {
      markPicture(mask, character.canvas, character.picture);
    }
    const poster = root.querySelector<HTMLImageElement>(".avatar-poster");
    if (poster && poster.complete && poster.naturalWidth > 0 && isShown(poster, root)) {
      const picture = this.posterPicture(poster);
      if (picture) markPicture(mask, poster, picture);
    }
    markParts(mask, root);
    return mask.rects();
  }
}
