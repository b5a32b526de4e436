import { Box3, Vector2, Vector3, type Material, type Mesh, type Object3D } from "three";

type Band = readonly [start: number, end: number];

export interface VirtualRigBands {
  neck: number;
  headBand: Band;
  waist: number;
  spineBand: Band;
  chestBand: Band;
  knee: number;
  hipBand: Band;
  pelvis: number;
  pelvisBand: Band;
}

/** Fractions of a mesh's height from the bottom of its box; they fit an upright humanoid. */
export const VIRTUAL_RIG_BANDS: VirtualRigBands = {
  neck: 0.825,
  headBand: [0.8, 0.845],
  waist: 0.62,
  spineBand: [0.58, 0.7],
  chestBand: [0.71, 0.82],
  knee: 0.33,
  hipBand: [0.3, 0.36],
  pelvis: 0.5,
  pelvisBand: [0.47, 0.53],
};

export const VIRTUAL_RIG_CACHE_KEY = "mavo-virtual-rig";

export interface VirtualRigUniforms {
  kHeadRot: { value: Vector3 };
  kSpineRot: { value: Vector3 };
  kChest: { value: number };
  kHipRot: { value: Vector3 };
  kPelvisRot: { value: Vector3 };
}

export interface MeshRigUniforms {
  kHeadPivot: { value: Vector3 };
  kSpinePivot: { value: Vector3 };
  kPelvisPivot: { value: Vector3 };
  kHipPivot: { value: Vector3 };
  kHeadBand: { value: Vector2 };
  kSpineBand: { value: Vector2 };
  kChestBand: { value: Vector2 };
  kHipBand: { value: Vector2 };
  kPelvisBand: { value: Vector2 };
}

const DECLARATIONS = /* glsl */ `
uniform vec3 kHeadRot;
uniform vec3 kSpineRot;
uniform float kChest;
uniform vec3 kHipRot;
uniform vec3 kPelvisRot;
uniform vec3 kHeadPivot;
uniform vec3 kSpinePivot;
uniform vec3 kPelvisPivot;
uniform vec3 kHipPivot;
uniform vec2 kHeadBand;
uniform vec2 kSpineBand;
uniform vec2 kChestBand;
uniform vec2 kHipBand;
uniform vec2 kPelvisBand;

// Ry * Rx * Rz: roll first, then pitch, then yaw.
mat3 mavoRot( vec3 a ) {
	float cx = cos( a.x ), sx = sin( a.x );
	float cy = cos( a.y ), sy = sin( a.y );
	float cz = cos( a.z ), sz = sin( a.z );
	mat3 rx = mat3( 1.0, 0.0, 0.0, 0.0, cx, sx, 0.0, -sx, cx );
	mat3 ry = mat3( cy, 0.0, -sy, 0.0, 1.0, 0.0, sy, 0.0, cy );
	mat3 rz = mat3( cz, sz, 0.0, -sz, cz, 0.0, 0.0, 0.0, 1.0 );
	return ry * rx * rz;
}

void mavoRigFrames( float y, out mat3 rh, out mat3 rs, out mat3 rp, out mat3 rk ) {
	rh = mavoRot( kHeadRot * smoothstep( kHeadBand.x, kHeadBand.y, y ) );
	rs = mavoRot( kSpineRot * smoothstep( kSpineBand.x, kSpineBand.y, y ) );
	rp = mavoRot( kPelvisRot * smoothstep( kPelvisBand.x, kPelvisBand.y, y ) );
	rk = mavoRot( kHipRot * smoothstep( kHipBand.x, kHipBand.y, y ) );
}

vec3 mavoRigPosition( vec3 p ) {
	mat3 rh, rs, rp, rk;
	mavoRigFrames( p.y, rh, rs, rp, rk );
	float middle = 0.5 * ( kChestBand.x + kChestBand.y );
	float wc = smoothstep( kChestBand.x, middle, p.y ) * ( 1.0 - smoothstep( middle, kChestBand.y, p.y ) );
	p.xz = kSpinePivot.xz + ( p.xz - kSpinePivot.xz ) * ( 1.0 + kChest * wc );
	p = kHeadPivot + rh * ( p - kHeadPivot );
	p = kSpinePivot + rs * ( p - kSpinePivot );
	p = kPelvisPivot + rp * ( p - kPelvisPivot );
	p = kHipPivot + rk * ( p - kHipPivot );
	return p;
}

vec3 mavoRigNormal( vec3 p, vec3 n ) {
	mat3 rh, rs, rp, rk;
	mavoRigFrames( p.y, rh, rs, rp, rk );
	return normalize( rk * rp * rs * rh * n );
}
`;

// The normal chunk is left out of some materials' programs, so the position is deformed on its own.
const NORMAL_START = /* glsl */ `
vec3 objectNormal = mavoRigNormal( position, vec3( normal ) );
#ifdef USE_TANGENT
	vec3 objectTangent = vec3( tangent.xyz );
#endif
`;

const VERTEX_START = /* glsl */ `vec3 transformed = mavoRigPosition( position );`;

/** Edits a material's vertex source: used by installVirtualRig, exposed for tests. */
export function patchVertexShader(source: string): string {
  return source
    .replace("#include <common>", `#include <common>\n${DECLARATIONS}`)
    .replace("#include <beginnormal_vertex>", NORMAL_START)
    .replace("#include <begin_vertex>", VERTEX_START);
}

export function meshRigUniforms(mesh: Mesh, bands: VirtualRigBands = VIRTUAL_RIG_BANDS): MeshRigUniforms {
  const geometry = mesh.geometry;
  geometry.computeBoundingBox();
  const box = geometry.boundingBox ?? new Box3(new Vector3(), new Vector3());
  const bottom = box.min.y;
  const height = box.max.y - box.min.y > 0 ? box.max.y - box.min.y : 1;
  const cx = (box.min.x + box.max.x) / 2;
  const cz = (box.min.z + box.max.z) / 2;
  const at = (f: number) => bottom + f * height;
  const pivot = (f: number) => ({ value: new Vector3(cx, at(f), cz) });
  const band = (b: Band) => ({ value: new Vector2(at(b[0]), at(b[1])) });
  return {
    kHeadPivot: pivot(bands.neck),
    kSpinePivot: pivot(bands.waist),
    kPelvisPivot: pivot(bands.pelvis),
    kHipPivot: pivot(bands.knee),
    kHeadBand: band(bands.headBand),
    kSpineBand: band(bands.spineBand),
    kChestBand: band(bands.chestBand),
    kHipBand: band(bands.hipBand),
    kPelvisBand: band(bands.pelvisBand),
  };
}

function isMesh(o: Object3D): o is Mesh {
  return (o as Mesh).isMesh === true;
}

/** Bends every mesh of the model in its vertex shader by height bands; returns the shared uniforms. */
export function installVirtualRig(model: Object3D, bands: VirtualRigBands = VIRTUAL_RIG_BANDS): VirtualRigUniforms {
  const shared: VirtualRigUniforms = {
    kHeadRot: { value: new Vector3() },
    kSpineRot: { value: new Vector3() },
    kChest: { value: 0 },
    kHipRot: { value: new Vector3() },
    kPelvisRot: { value: new Vector3() },
  };
  model.traverse((o) => {
    if (!isMesh(o)) return;
    const own = meshRigUniforms(o, bands);
    const materials: Material[] = Array.isArray(o.material) ? o.material : [o.material];
    for (const material of materials) {
      material.onBeforeCompile = (shader) => {
        Object.assign(shader.uniforms, shared, own);
        shader.vertexShader = patchVertexShader(shader.vertexShader);
      };
      material.customProgramCacheKey = () => VIRTUAL_RIG_CACHE_KEY;
      material.needsUpdate = true;
    }
  });
  return shared;
}
