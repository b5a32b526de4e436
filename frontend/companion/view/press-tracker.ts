export const DRAG_THRESHOLD_PX = 4;

interface Press {
  x: number;
  y: number;
  started: boolean;
}

/** Tells a click on the avatar from a drag of the window; a press drags at most once. */
export class PressTracker {
  private press: Press | null = null;

  /** drag gets where the press was: the grip the window keeps under the pointer. */
  constructor(private readonly actions: { drag(from: { x: number; y: number }): void; click(): void }) {}

  down(x: number, y: number, button: number): void {
    if (button !== 0) return;
    this.press = { x, y, started: false };
  }

  move(x: number, y: number): void {
    const press = this.press;
    if (!press || press.started) return;
    if (Math.hypot(x - press.x, y - press.y) > DRAG_THRESHOLD_PX) {
      press.started = true;
      this.actions.drag({ x: press.x, y: press.y });
    }
  }

  up(): void {
    const press = this.press;
    this.press = null;
    if (press && !press.started) this.actions.click();
  }

  cancel(): void {
    this.press = null;
  }
}
