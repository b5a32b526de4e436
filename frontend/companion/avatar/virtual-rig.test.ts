import { BoxGeometry, Group, Mesh, MeshStandardMaterial, PlaneGeometry, ShaderLib, type WebGLRenderer } from "three";
import { describe, expect, it } from "vitest";
import { installVirtualRig, patchVertexShader, VIRTUAL_RIG_CACHE_KEY } from "./virtual-rig";

interface FakeShader {
  uniforms: Record<string, { value: unknown }>;
  vertexShader: string;
  fragmentShader: string;
}

/** Runs the material's compile hook on the real standard shader source, as the renderer would. */
function compile(material: MeshStandardMaterial): FakeShader {
  const shader: FakeShader = {
    uniforms: {},
    vertexShader: ShaderLib.standard.vertexShader,
    fragmentShader: ShaderLib.standard.fragmentShader,
  };
  material.onBeforeCompile(shader as never, {} as WebGLRenderer);
  return shader;
}

function bodyMesh(height: number, bottom: number, material = new MeshStandardMaterial()) {
  const geometry = new BoxGeometry(0.4, height, 0.2);
  geometry.translate(0, bottom + height / 2, 0);
  return new Mesh(geometry, material);
}

describe("installVirtualRig", () => {
  it("patches the vertex shader after the common chunk and replaces the two start chunks", () => {
    const material = new MeshStandardMaterial();
    const version = material.version;
    const model = new Group().add(bodyMesh(1, 0, material));
    installVirtualRig(model);
    const shader = compile(material);
    const src = shader.vertexShader;
    expect(src.indexOf("uniform vec3 kHeadRot;")).toBeGreaterThan(src.indexOf("#include <common>"));
    expect(src).not.toContain("#include <beginnormal_vertex>");
    expect(src).not.toContain("#include <begin_vertex>");
    expect(src).toContain("vec3 transformed = mavoRigPosition( position );");
    expect(src).toContain("vec3 objectNormal = mavoRigNormal( position, vec3( normal ) );");
    expect(shader.fragmentShader).toBe(ShaderLib.standard.fragmentShader);
    expect(material.customProgramCacheKey()).toBe(VIRTUAL_RIG_CACHE_KEY);
    expect(material.version).toBeGreaterThan(version);
  });

  it("shares one set of pose uniforms and gives each mesh pivots from its own box", () => {
    const body = bodyMesh(1.8, 0);
    const hair = bodyMesh(0.2, 1.6);
    const rig = installVirtualRig(new Group().add(body, hair));
    const a = compile(body.material as MeshStandardMaterial);
    const b = compile(hair.material as MeshStandardMaterial);
    expect(a.uniforms.kHeadRot).toBe(rig.kHeadRot);
    expect(b.uniforms.kChest).toBe(rig.kChest);
    expect(rig.kHeadRot.value.toArray()).toEqual([0, 0, 0]);
    expect(a.uniforms.kHeadPivot.value).toMatchObject({ x: 0, y: expect.closeTo(1.8 * 0.825, 6), z: 0 });
    expect(b.uniforms.kHeadPivot.value).toMatchObject({ y: expect.closeTo(1.6 + 0.2 * 0.825, 6) });
    expect(a.uniforms.kChestBand.value).toMatchObject({ x: expect.closeTo(1.8 * 0.71, 6), y: expect.closeTo(1.8 * 0.82, 6) });
    expect(a.uniforms.kHipPivot.value).toMatchObject({ y: expect.closeTo(1.8 * 0.33, 6) });
  });

  it("counts a flat box as height 1", () => {
    const plane = new Mesh(new PlaneGeometry(1, 1).rotateX(-Math.PI / 2).translate(0, 2, 0), new MeshStandardMaterial());
    installVirtualRig(new Group().add(plane));
    const shader = compile(plane.material as MeshStandardMaterial);
    expect(shader.uniforms.kSpinePivot.value).toMatchObject({ y: expect.closeTo(2.62, 6) });
    expect(shader.uniforms.kHeadBand.value).toMatchObject({ x: expect.closeTo(2.8, 6), y: expect.closeTo(2.845, 6) });
  });

  it("gives a material shared by two meshes the pivots of the last one", () => {
    const material = new MeshStandardMaterial();
    installVirtualRig(new Group().add(bodyMesh(1, 0, material), bodyMesh(2, 5, material)));
    expect(compile(material).uniforms.kPelvisPivot.value).toMatchObject({ y: 6 });
  });

  it("leaves sources without the chunks alone", () => {
    expect(patchVertexShader("void main() {}")).toBe("void main() {}");
  });
});
