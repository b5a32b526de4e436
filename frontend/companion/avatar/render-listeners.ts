export type RenderListener = (canvas: HTMLCanvasElement) => void;

/**
 * Who looks at each frame right after it is drawn. A WebGL canvas without a
 * preserved drawing buffer may read back empty once the frame is shown, so
 * reading its pixels has to happen here.
 */
export class RenderListeners {
  private readonly listeners = new Set<RenderListener>();

  add(listener: RenderListener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  notify(canvas: HTMLCanvasElement): void {
    for (const listener of [...this.listeners]) {
      // A listener's fault must not stop the frame loop.
      try {
        listener(canvas);
      } catch (error) {
        console.error("render listener failed", error);
      }
    }
  }
}
