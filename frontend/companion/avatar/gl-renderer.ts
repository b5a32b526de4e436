/** What draws the character, as far as the page can learn it. */
export interface RendererInfo {
  /** The driver's own name for it ("llvmpipe (LLVM 15.0.6, 256 bits)"); "" when unknown. */
  name: string;
  /** Drawn by the processor, not a graphics card: every pixel and every sample costs CPU time. */
  software: boolean;
}

export const UNKNOWN_RENDERER: RendererInfo = Object.freeze({ name: "", software: false });

// Mesa's rasterizers, Google's, and the generic names drivers give a CPU fallback.
const SOFTWARE = /\b(?:llvmpipe|softpipe|lavapipe|swrast|swiftshader|software rasterizer|basic render driver)\b/i;
// WebKit shows pages this name instead of the driver's, whatever draws.
const MASKED = /^(?:apple gpu|webkit webgl)$/i;

export function rendererInfo(name: string): RendererInfo {
  const trimmed = name.trim();
  return { name: trimmed, software: SOFTWARE.test(trimmed) };
}

/** The driver's name as WebGL tells it; "" when the browser hides it. */
export function webglRendererName(gl: WebGLRenderingContext | WebGL2RenderingContext): string {
  const debug = gl.getExtension("WEBGL_debug_renderer_info");
  const name = debug ? gl.getParameter(debug.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER);
  return typeof name === "string" && !MASKED.test(name.trim()) ? name : "";
}

/** Asks a throwaway context of its own, so the stage's context can be made knowing the answer. */
function probeWebgl(): string {
  if (typeof document === "undefined") return "";
  const canvas = document.createElement("canvas");
  const gl = canvas.getContext("webgl2") ?? canvas.getContext("webgl");
  if (!gl) return "";
  try {
    return webglRendererName(gl);
  } finally {
    gl.getExtension("WEBGL_lose_context")?.loseContext();
  }
}

/**
 * The renderer the page's WebGL draws with. A browser that hides the driver's
 * name (WebKit always does) leaves it to the host, which asks the same driver
 * itself; when neither knows, nothing is assumed.
 */
export async function findRenderer(askHost?: () => Promise<string>): Promise<RendererInfo> {
  let name = "";
  if (askHost) name = await askHost().catch(() => "");
  if (name.trim() === "") name = probeWebgl();
  return name.trim() === "" ? UNKNOWN_RENDERER : rendererInfo(name);
}
