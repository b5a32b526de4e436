import { describe, expect, it } from "vitest";
import { findRenderer, rendererInfo, webglRendererName } from "./gl-renderer";

describe("rendererInfo", () => {
  it.each([
    ["llvmpipe (LLVM 15.0.6, 256 bits)", true],
    ["softpipe", true],
    ["ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)", true],
    ["Google SwiftShader", true],
    ["Microsoft Basic Render Driver", true],
    ["Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false],
    ["AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.54, 6.1.0-18-amd64)", false],
    ["NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false],
    ["virgl (ANGLE)", false],
  ])("%s is drawn in software: %s", (name, software) => {
    expect(rendererInfo(name)).toEqual({ name, software });
  });
});

function context(unmasked: string | null, plain = "WebKit WebGL") {
  const debug = { UNMASKED_RENDERER_WEBGL: 0x9246 };
  return {
    RENDERER: 0x1f01,
    getExtension: (name: string) => (name === "WEBGL_debug_renderer_info" && unmasked !== null ? debug : null),
    getParameter: (which: number) => (which === 0x9246 ? unmasked : plain),
  } as unknown as WebGL2RenderingContext;
}

describe("webglRendererName", () => {
  it.each([
    ["the driver's name", context("llvmpipe (LLVM 15.0.6, 256 bits)"), "llvmpipe (LLVM 15.0.6, 256 bits)"],
    ["WebKit's stand-in name as unknown", context("Apple GPU"), ""],
    ["the plain name without the debug extension", context(null, "Mesa Intel(R) Xe Graphics"), "Mesa Intel(R) Xe Graphics"],
    ["the masked plain name as unknown", context(null), ""],
  ])("reads %s", (_what, gl, name) => {
    expect(webglRendererName(gl)).toBe(name);
  });
});

describe("findRenderer", () => {
  it("takes the host's answer, and knows nothing when the host and the page both say nothing", async () => {
    expect(await findRenderer(async () => "llvmpipe (LLVM 15.0.6, 256 bits)")).toEqual({
      name: "llvmpipe (LLVM 15.0.6, 256 bits)",
      software: true,
    });
    // This test page has no WebGL of its own.
    expect(await findRenderer(async () => "")).toEqual({ name: "", software: false });
    expect(await findRenderer(() => Promise.reject(new Error("no host")))).toEqual({ name: "", software: false });
  });
});
