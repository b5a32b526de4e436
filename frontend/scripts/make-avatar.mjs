// Builds Mavo's character from geometry alone: one skinned mesh over a named skeleton in an
// A-pose, lit metallic-roughness materials and a generated fabric normal map, written as a
// meshopt-compressed GLB to public/models/mavo.glb. Run with `npm run make:avatar`.
import { mkdirSync, statSync } from "node:fs";
import { dirname, join } from "node:path";
import { deflateSync, crc32 } from "node:zlib";
import { Document, NodeIO } from "@gltf-transform/core";
import { ALL_EXTENSIONS } from "@gltf-transform/extensions";
import { meshopt, prune } from "@gltf-transform/functions";
import { MeshoptEncoder } from "meshoptimizer";

const OUT = join(import.meta.dirname, "..", "public", "models", "mavo.glb");
const { sin, cos, sqrt, abs, max, min, PI } = Math;
const TAU = 2 * PI;

// ---------- small vector helpers ----------
const add = (a, b) => [a[0] + b[0], a[1] + b[1], a[2] + b[2]];
const sub = (a, b) => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const mul = (a, s) => [a[0] * s, a[1] * s, a[2] * s];
const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const cross = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
const len = (a) => sqrt(dot(a, a));
const norm = (a) => mul(a, 1 / (len(a) || 1));
const lerp = (a, b, t) => add(a, mul(sub(b, a), t));
const smooth = (e0, e1, x) => {
  const t = min(1, max(0, (x - e0) / (e1 - e0)));
  return t * t * (3 - 2 * t);
};

// ---------- skeleton (model space, metres; the figure is about 1 unit tall) ----------
const ARM_DIR = norm([sin(PI / 4), -cos(PI / 4), 0]); // A-pose: arms 45 degrees from the sides
const JOINTS = [];
const J = {};
function joint(name, parent, pos) {
  J[name] = { name, parent, pos, index: JOINTS.length };
  JOINTS.push(J[name]);
}
joint("Hips", null, [0, 0.5, 0]);
joint("Spine", "Hips", [0, 0.56, 0]);
joint("Spine1", "Spine", [0, 0.63, 0]);
joint("Spine2", "Spine1", [0, 0.7, 0]);
joint("Neck", "Spine2", [0, 0.775, -0.005]);
joint("Head", "Neck", [0, 0.845, 0]);
const HEAD_C = [0, 0.905, 0];
const HEAD_R = [0.092, 0.088, 0.085];
const EYE_R = 0.021;
const eyeC = (s) => [0.031 * s, 0.9, 0.064];
const MOUTH_Y = 0.866;
joint("Jaw", "Head", [0, 0.876, -0.01]);
joint("Jaw_end", "Jaw", [0, 0.83, 0.06]);
for (const [s, side, L] of [[1, "Left", "L"], [-1, "Right", "R"]]) {
  joint(`${side}Eye`, "Head", eyeC(s));
  joint(`${L}_EyelidUpper`, "Head", eyeC(s));
  joint(`${L}_EyelidUpper_end`, `${L}_EyelidUpper`, add(eyeC(s), [0, 0, 0.03]));
  joint(`${L}_EyelidLower`, "Head", eyeC(s));
  joint(`${L}_EyelidLower_end`, `${L}_EyelidLower`, add(eyeC(s), [0, 0, 0.03]));
  joint(`MouthCorner_${L}`, "Head", [0.017 * s, MOUTH_Y + 0.003, 0.075]);
  joint(`Brow_${L}`, "Head", [0.033 * s, 0.943, 0.069]);
}
for (const [s, side] of [[1, "Left"], [-1, "Right"]]) {
  const shoulder = [0.12 * s, 0.752, -0.005];
  const dir = [ARM_DIR[0] * s, ARM_DIR[1], 0];
  joint(`${side}Shoulder`, "Spine2", [0.03 * s, 0.755, -0.005]);
  joint(`${side}Arm`, `${side}Shoulder`, shoulder);
  joint(`${side}ForeArm`, `${side}Arm`, add(shoulder, mul(dir, 0.16)));
  joint(`${side}Hand`, `${side}ForeArm`, add(shoulder, mul(dir, 0.3)));
  joint(`${side}Hand_end`, `${side}Hand`, add(shoulder, mul(dir, 0.37)));
  joint(`${side}UpLeg`, "Hips", [0.056 * s, 0.47, 0]);
  joint(`${side}Leg`, `${side}UpLeg`, [0.06 * s, 0.265, 0.004]);
  joint(`${side}Foot`, `${side}Leg`, [0.064 * s, 0.06, -0.006]);
  joint(`${side}Toe_end`, `${side}Foot`, [0.066 * s, 0.012, 0.085]);
}
const jp = (name) => J[name].pos;

// ---------- skin weights ----------
/** Weights along a chain of joints: each bone owns the stretch to its child, blended near the joints. */
function chainSkin(names, blend = 0.3) {
  const segs = names.map((n, i) => {
    const a = jp(n);
    const b = i + 1 < names.length ? jp(names[i + 1]) : add(a, mul(norm(sub(a, jp(names[i - 1]))), 0.1));
    return { a, b };
  });
  return (p) => {
    let best = 0;
    let bestD = Infinity;
    let bestT = 0;
    segs.forEach(({ a, b }, i) => {
      const ab = sub(b, a);
      const t = min(1, max(0, dot(sub(p, a), ab) / dot(ab, ab)));
      const d = len(sub(p, add(a, mul(ab, t))));
      if (d < bestD - 1e-9) {
        bestD = d;
        best = i;
        bestT = t;
      }
    });
    const w = { [names[best]]: 1 };
    if (bestT < blend && best > 0) {
      const k = 0.5 + 0.5 * smooth(0, blend, bestT);
      w[names[best]] = k;
      w[names[best - 1]] = 1 - k;
    } else if (bestT > 1 - blend && best + 1 < names.length) {
      const k = 0.5 * smooth(1 - blend, 1, bestT);
      w[names[best]] = 1 - k;
      w[names[best + 1]] = k;
    }
    return w;
  };
}
const rigid = (name) => () => ({ [name]: 1 });
const spineSkin = chainSkin(["Hips", "Spine", "Spine1", "Spine2", "Neck"], 0.4);
const neckSkin = chainSkin(["Spine2", "Neck", "Head"], 0.35);

/** The chin and the lower lip follow the jaw; the rest of the face stays with the head. */
function jawShare(p) {
  return smooth(MOUTH_Y - 0.001, MOUTH_Y - 0.009, p[1]) * smooth(0.012, 0.045, p[2]);
}
function headSkin(p) {
  const j = jawShare(p);
  const neck = smooth(0.84, 0.815, p[1]) * (1 - j);
  return { Head: 1 - j - neck, Jaw: j, Neck: neck };
}

// ---------- geometry ----------
const parts = new Map();
function part(material) {
  if (!parts.has(material)) parts.set(material, { pos: [], uv: [], skin: [], index: [] });
  return parts.get(material);
}

/**
 * Adds a (rows+1) x (cols+1) vertex grid. `at(u, v)` gives {p, inside, uv}; `inside` is a point
 * within the solid, used to turn every triangle outward.
 */
function grid(material, cols, rows, at, skin) {
  const g = part(material);
  const base = g.pos.length;
  const inside = [];
  for (let r = 0; r <= rows; r++) {
    for (let c = 0; c <= cols; c++) {
      const s = at(c / cols, r / rows);
      g.pos.push(s.p);
      g.uv.push(s.uv ?? [c / cols, r / rows]);
      g.skin.push(skin(s.p));
      inside.push(s.inside);
    }
  }
  const idx = (r, c) => base + r * (cols + 1) + c;
  const tri = (a, b, c) => {
    const [pa, pb, pc] = [g.pos[a], g.pos[b], g.pos[c]];
    const n = cross(sub(pb, pa), sub(pc, pa));
    if (len(n) < 1e-12) return; // poles and closed ends
    const centre = mul(add(add(pa, pb), pc), 1 / 3);
    const toward = sub(centre, inside[a - base]);
    if (dot(n, toward) < 0) g.index.push(a, c, b);
    else g.index.push(a, b, c);
  };
  for (let r = 0; r < rows; r++) {
    for (let c = 0; c < cols; c++) {
      tri(idx(r, c), idx(r + 1, c), idx(r + 1, c + 1));
      tri(idx(r, c), idx(r + 1, c + 1), idx(r, c + 1));
    }
  }
}

/** Ellipsoid (or a band of one) about `c` with axes ex/ey/ez; theta runs from +ey (0) to -ey (pi). */
function ellipsoid(material, c, radii, skin, o = {}) {
  const [ex, ey, ez] = o.basis ?? [[1, 0, 0], [0, 1, 0], [0, 0, 1]];
  const [t0, t1] = o.theta ?? [0, PI];
  const bump = o.bump ?? (() => 1);
  grid(
    material,
    o.cols ?? 32,
    o.rows ?? 16,
    (u, v) => {
      const phi = u * TAU;
      const theta = o.thetaAt ? o.thetaAt(phi, v) : t0 + (t1 - t0) * v;
      const k = bump(phi, theta, v);
      const local = [radii[0] * sin(theta) * sin(phi) * k, radii[1] * cos(theta) * k, radii[2] * sin(theta) * cos(phi) * k];
      const p = add(c, add(add(mul(ex, local[0]), mul(ey, local[1])), mul(ez, local[2])));
      return { p, inside: c, uv: o.uvScale ? [u * o.uvScale[0], v * o.uvScale[1]] : undefined };
    },
    skin,
  );
}

/** A tube through control points [centre, rx, rz]; radii ease between points, ends close at radius 0. */
function tube(material, points, skin, o = {}) {
  const samples = [];
  const steps = o.steps ?? 6;
  for (let i = 0; i < points.length - 1; i++) {
    for (let s = 0; s < steps; s++) {
      const t = s / steps;
      const e = 0.5 - 0.5 * cos(PI * t);
      const [a, rxa, rza] = points[i];
      const [b, rxb, rzb] = points[i + 1];
      samples.push([lerp(a, b, t), rxa + (rxb - rxa) * e, rza + (rzb - rza) * e]);
    }
  }
  samples.push(points.at(-1));
  let length = 0;
  const along = samples.map((s, i) => (i === 0 ? 0 : (length += len(sub(s[0], samples[i - 1][0])))));
  const forwardRef = o.forward ?? [0, 0, 1];
  grid(
    material,
    o.cols ?? 24,
    samples.length - 1,
    (u, v) => {
      const i = Math.round(v * (samples.length - 1));
      const [c, rx, rz] = samples[i];
      const d = norm(sub(samples[min(i + 1, samples.length - 1)][0], samples[max(i - 1, 0)][0]));
      const side = norm(cross(d, forwardRef));
      const fwd = norm(cross(side, d));
      const a = u * TAU;
      const p = add(c, add(mul(side, rx * cos(a)), mul(fwd, rz * sin(a))));
      const uv = o.uvScale ? [u * o.uvScale[0], (along[i] / (o.uvLength ?? 0.05)) * o.uvScale[1]] : undefined;
      return { p, inside: c, uv };
    },
    skin,
  );
}

// Materials: sRGB colours, converted to linear factors when written.
const MATERIALS = {
  skin: { color: "#f6c9a8", roughness: 0.62, metallic: 0 },
  blush: { color: "#f29a9a", roughness: 0.7, metallic: 0 },
  hoodie: { color: "#8b7bff", roughness: 0.82, metallic: 0, fabric: true },
  pants: { color: "#2e3352", roughness: 0.86, metallic: 0, fabric: true },
  trim: { color: "#f4f1ff", roughness: 0.6, metallic: 0 },
  shoe: { color: "#fbfaff", roughness: 0.45, metallic: 0 },
  sole: { color: "#6c63c9", roughness: 0.7, metallic: 0 },
  hair: { color: "#3b2f5c", roughness: 0.45, metallic: 0.05, doubleSided: true },
  eyeWhite: { color: "#fdfcff", roughness: 0.18, metallic: 0 },
  iris: { color: "#2a2346", roughness: 0.12, metallic: 0 },
  shine: { color: "#ffffff", roughness: 0.1, metallic: 0, emissive: [1, 1, 1] },
  mouth: { color: "#5a2338", roughness: 0.5, metallic: 0, doubleSided: true },
  lid: { color: "#f4c4a2", roughness: 0.6, metallic: 0, doubleSided: true },
};

// ---------- the character ----------
function buildBody() {
  // Head, with the jaw share painted into the lower face.
  ellipsoid("skin", HEAD_C, HEAD_R, headSkin, { cols: 48, rows: 34 });
  // Ears and nose.
  for (const s of [1, -1]) ellipsoid("skin", [0.09 * s, 0.893, -0.004], [0.012, 0.019, 0.013], rigid("Head"), { cols: 14, rows: 8 });
  ellipsoid("skin", [0, 0.884, 0.0815], [0.0085, 0.007, 0.0065], rigid("Head"), { cols: 14, rows: 8 });
  // Cheeks: flat discs resting on the face.
  for (const s of [1, -1]) {
    const c = [0.05 * s, 0.874, 0.0];
    c[2] = HEAD_R[2] * sqrt(max(0, 1 - (c[0] / HEAD_R[0]) ** 2 - ((c[1] - HEAD_C[1]) / HEAD_R[1]) ** 2)) - 0.0004;
    const n = norm([c[0] / HEAD_R[0] ** 2, (c[1] - HEAD_C[1]) / HEAD_R[1] ** 2, c[2] / HEAD_R[2] ** 2]);
    const ex = norm(cross([0, 1, 0], n));
    const ey = norm(cross(n, ex));
    ellipsoid("blush", c, [0.013, 0.0016, 0.009], rigid("Head"), { basis: [ex, n, ey], cols: 16, rows: 6 });
  }

  // Hair: a tufted cap that comes lower at the back, with a fringe and a little curl on top.
  const hairTheta = (phi, v) => {
    const front = 0.5 + 0.5 * cos(phi); // 1 at the face, 0 at the back
    const reach = 1.02 * front + 2.05 * (1 - front) + 0.09 * abs(sin(phi * 7));
    return reach * v;
  };
  ellipsoid("hair", [0, 0.907, -0.002], mul(HEAD_R, 1.075), rigid("Head"), {
    thetaAt: hairTheta,
    bump: (phi, theta, v) => 1 + 0.035 * max(0, cos(phi * 9 + theta * 3)) ** 3 * sin(min(1, v * 1.3) * PI) + 0.012 * v,
    cols: 60,
    rows: 22,
  });
  tube(
    "hair",
    [
      [[0, 0.978, -0.01], 0.011, 0.011],
      [[0.004, 0.996, 0.0], 0.008, 0.008],
      [[0.014, 1.006, 0.014], 0.005, 0.005],
      [[0.024, 1.004, 0.026], 0.0005, 0.0005],
    ],
    rigid("Head"),
    { steps: 5, cols: 12, forward: [1, 0, 0] },
  );

  // Eyes: white, iris and a catch-light on the eye bone; lids on their own bones.
  for (const [s, side, L] of [[1, "Left", "L"], [-1, "Right", "R"]]) {
    const c = eyeC(s);
    ellipsoid("eyeWhite", c, [EYE_R, EYE_R, EYE_R], rigid(`${side}Eye`), { cols: 24, rows: 16 });
    ellipsoid("iris", add(c, [0, 0, 0.0105]), [0.0128, 0.0138, 0.0128], rigid(`${side}Eye`), { cols: 24, rows: 14 });
    ellipsoid("shine", add(c, [0.005, 0.0055, 0.0205]), [0.0032, 0.0032, 0.0018], rigid(`${side}Eye`), { cols: 10, rows: 6 });
    // Wide enough to cover the iris and the catch-light when closed.
    const lidR = EYE_R * 1.2;
    ellipsoid("lid", c, [lidR, lidR, lidR], rigid(`${L}_EyelidUpper`), { theta: [0, PI / 2 - 0.7], cols: 24, rows: 9 });
    ellipsoid("lid", c, [lidR * 0.99, lidR * 0.99, lidR * 0.99], rigid(`${L}_EyelidLower`), { theta: [PI / 2 + 0.2, PI], cols: 24, rows: 7 });
    // Brows ride on their bones a little above the lids.
    const b = jp(`Brow_${L}`);
    const tilt = -0.18 * s;
    ellipsoid("hair", b, [0.0135, 0.0032, 0.0045], rigid(`Brow_${L}`), {
      basis: [[cos(tilt), sin(tilt), 0], [-sin(tilt), cos(tilt), 0], [0, 0, 1]],
      cols: 16,
      rows: 8,
    });
  }

  // Mouth: a dark crescent laid on the face. Its upper edge stays with the head, its lower edge
  // follows the jaw, and the corners ride on their own bones for smiles.
  grid(
    "mouth",
    28,
    6,
    (u, v) => {
      const s = u * 2 - 1;
      const centre = MOUTH_Y + 0.0035 * s * s;
      const thick = 0.0042 * sqrt(max(0, 1 - s * s)) + 0.0007;
      const x = s * 0.0175;
      const y = centre + 0.0007 - (thick + 0.0007) * v;
      const zOn = HEAD_R[2] * sqrt(max(0, 1 - (x / HEAD_R[0]) ** 2 - ((y - HEAD_C[1]) / HEAD_R[1]) ** 2));
      const n = norm([x / HEAD_R[0] ** 2, (y - HEAD_C[1]) / HEAD_R[1] ** 2, zOn / HEAD_R[2] ** 2]);
      const p = add([x, y, zOn], mul(n, 0.0016));
      return { p, inside: add(p, mul(n, -0.01)), uv: [u, v] };
    },
    (p) => {
      const s = abs(p[0]) / 0.0175;
      const lower = smooth(MOUTH_Y + 0.001, MOUTH_Y - 0.004, p[1] - 0.0035 * s * s);
      const corner = smooth(0.55, 0.98, s);
      const name = p[0] >= 0 ? "MouthCorner_L" : "MouthCorner_R";
      return { [name]: corner, Jaw: (1 - corner) * lower, Head: (1 - corner) * (1 - lower) };
    },
  );

  // Neck.
  tube("skin", [[[0, 0.755, -0.006], 0.036, 0.034], [[0, 0.845, -0.002], 0.035, 0.033]], neckSkin, { steps: 8, cols: 24 });

  // Hoodie body, a soft collar and the drawstrings.
  const hoodie = [
    [[0, 0.515, 0], 0.108, 0.078],
    [[0, 0.54, 0], 0.104, 0.074],
    [[0, 0.6, 0], 0.097, 0.07],
    [[0, 0.66, 0], 0.101, 0.072],
    [[0, 0.7, -0.002], 0.106, 0.073],
    [[0, 0.728, -0.003], 0.1, 0.07],
    [[0, 0.752, -0.004], 0.084, 0.064],
    [[0, 0.772, -0.005], 0.062, 0.054],
    [[0, 0.786, -0.006], 0.042, 0.04],
  ];
  tube("hoodie", hoodie, spineSkin, { steps: 6, cols: 48, forward: [0, 0, 1], uvScale: [18, 1], uvLength: 0.018 });
  tube("hoodie", [[[0, 0.51, 0], 0.0, 0.0], [[0, 0.515, 0], 0.108, 0.078]], spineSkin, { steps: 2, cols: 48 });
  const collar = [];
  for (let i = 0; i <= 24; i++) {
    const a = (i / 24) * TAU;
    collar.push([[0.046 * sin(a), 0.778 + 0.004 * cos(a), -0.006 + 0.044 * cos(a)], 0.0085, 0.0085]);
  }
  tube("trim", collar, rigid("Spine2"), { steps: 2, cols: 12, forward: [0, 1, 0] });
  for (const s of [1, -1]) {
    tube(
      "trim",
      [
        [[0.016 * s, 0.772, 0.05], 0.0028, 0.0028],
        [[0.018 * s, 0.745, 0.069], 0.0026, 0.0026],
        [[0.019 * s, 0.715, 0.075], 0.0026, 0.0026],
        [[0.019 * s, 0.708, 0.075], 0.004, 0.004],
        [[0.019 * s, 0.699, 0.075], 0.0005, 0.0005],
      ],
      rigid("Spine2"),
      { steps: 4, cols: 10 },
    );
  }
  // Waistband.
  tube("trim", [[[0, 0.505, 0], 0.101, 0.073], [[0, 0.522, 0], 0.107, 0.078]], chainSkin(["Hips", "Spine"]), { steps: 3, cols: 48 });

  // Pants: a pelvis shell and two legs; the hoodie hem covers where they meet.
  const pelvisSkin = (p) => {
    const side = p[0] >= 0 ? "LeftUpLeg" : "RightUpLeg";
    const k = smooth(0.47, 0.42, p[1]) * smooth(0.01, 0.05, abs(p[0]));
    return { Hips: 1 - k, [side]: k };
  };
  tube(
    "pants",
    [
      [[0, 0.41, 0], 0.0, 0.0],
      [[0, 0.42, 0], 0.06, 0.05],
      [[0, 0.45, 0], 0.09, 0.066],
      [[0, 0.5, 0], 0.102, 0.073],
      [[0, 0.54, 0], 0.098, 0.07],
    ],
    pelvisSkin,
    { steps: 4, cols: 48, uvScale: [18, 1], uvLength: 0.018 },
  );
  for (const [s, side] of [[1, "Left"], [-1, "Right"]]) {
    const up = jp(`${side}UpLeg`);
    const knee = jp(`${side}Leg`);
    const ankle = jp(`${side}Foot`);
    tube(
      "pants",
      [
        [add(up, [0, 0.03, 0]), 0.048, 0.05],
        [lerp(up, knee, 0.35), 0.047, 0.049],
        [knee, 0.04, 0.043],
        [lerp(knee, ankle, 0.6), 0.036, 0.038],
        [add(ankle, [0, 0.012, 0.002]), 0.039, 0.041],
      ],
      chainSkin(["Hips", `${side}UpLeg`, `${side}Leg`, `${side}Foot`], 0.22),
      { steps: 8, cols: 22, uvScale: [8, 1], uvLength: 0.018 },
    );
    // Shoes: a rounded upper on a flat coloured sole.
    ellipsoid("shoe", [0.065 * s, 0.04, 0.026], [0.04, 0.034, 0.072], rigid(`${side}Foot`), { cols: 24, rows: 12 });
    ellipsoid("sole", [0.065 * s, 0.009, 0.026], [0.043, 0.009, 0.077], rigid(`${side}Foot`), { cols: 24, rows: 6 });
  }

  // Sleeves (hoodie) and hands (skin).
  for (const [s, side] of [[1, "Left"], [-1, "Right"]]) {
    const shoulder = jp(`${side}Arm`);
    const elbow = jp(`${side}ForeArm`);
    const wrist = jp(`${side}Hand`);
    const dir = norm(sub(wrist, elbow));
    tube(
      "hoodie",
      [
        [add(shoulder, [-0.05 * s, 0.004, 0]), 0.0, 0.0],
        [add(shoulder, [-0.042 * s, 0.002, 0]), 0.03, 0.032],
        [add(shoulder, [-0.02 * s, 0.0, 0]), 0.037, 0.038],
        [add(shoulder, mul(dir, 0.015)), 0.037, 0.037],
        [lerp(shoulder, elbow, 0.55), 0.032, 0.032],
        [elbow, 0.03, 0.03],
        [lerp(elbow, wrist, 0.75), 0.029, 0.029],
        [add(wrist, mul(dir, -0.006)), 0.032, 0.032],
        [add(wrist, mul(dir, 0.002)), 0.02, 0.02],
      ],
      chainSkin([`${side}Shoulder`, `${side}Arm`, `${side}ForeArm`, `${side}Hand`], 0.25),
      { steps: 5, cols: 22, uvScale: [7, 1], uvLength: 0.018 },
    );
    const ey = mul(dir, -1);
    const ez = [0, 0, 1];
    const ex = norm(cross(ey, ez));
    const hand = add(wrist, mul(dir, 0.03));
    ellipsoid("skin", hand, [0.02, 0.035, 0.027], rigid(`${side}Hand`), { basis: [ex, ey, ez], cols: 20, rows: 12 });
    ellipsoid("skin", add(add(wrist, mul(dir, 0.03)), [0, 0, 0.022]), [0.008, 0.016, 0.008], rigid(`${side}Hand`), {
      basis: [ex, norm(add(ey, [0, 0, -0.8])), ez],
      cols: 12,
      rows: 8,
    });
  }
}

// ---------- fabric normal map ----------
/**
 * A tileable knit: rows of slanted stitch pairs with a little per-pixel grain,
 * worked out at `size` and stored `shrink` times smaller. The knit repeats 18
 * times round the hoodie, so one repeat spans tens of pixels on screen at
 * most and only the map's smaller mip levels are ever sampled: the stored map
 * is what those levels hold (box-averaged), without the levels that never
 * show, which were nine tenths of the model file and of its decoding.
 */
function fabricNormalPng(size = 1024, cell = 16, shrink = 8) {
  const h = new Float32Array(size * size);
  let seed = 0x9e3779b9;
  const rand = () => {
    seed ^= seed << 13;
    seed ^= seed >>> 17;
    seed ^= seed << 5;
    return (seed >>> 0) / 4294967296;
  };
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const cx = (x % cell) / cell - 0.5;
      const cy = (y % cell) / cell - 0.5;
      const side = cx < 0 ? -1 : 1;
      const lx = (abs(cx) - 0.25) * 2.2;
      const ly = cy - side * 0.0 + lx * 0.55 * side;
      const stitch = max(0, 1 - (lx * lx) / 0.3 - (ly * ly) / 0.12);
      h[y * size + x] = sqrt(stitch) + 0.045 * rand();
    }
  }
  const at = (x, y) => h[((y + size) % size) * size + ((x + size) % size)];
  const full = new Float64Array(size * size * 3);
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const dx = (at(x + 1, y) - at(x - 1, y)) * 1.2;
      const dy = (at(x, y + 1) - at(x, y - 1)) * 1.2;
      const n = norm([-dx, dy, 1]);
      for (let c = 0; c < 3; c++) full[(y * size + x) * 3 + c] = Math.round((n[c] * 0.5 + 0.5) * 255);
    }
  }
  // Stored as the mipmap would hold it: each texel the mean of its block, as encoded.
  const side = size / shrink;
  const rowBytes = side * 3 + 1;
  const raw = Buffer.alloc(rowBytes * side);
  for (let y = 0; y < side; y++) {
    raw[y * rowBytes] = 0;
    for (let x = 0; x < side; x++) {
      for (let c = 0; c < 3; c++) {
        let sum = 0;
        for (let by = 0; by < shrink; by++) {
          for (let bx = 0; bx < shrink; bx++) sum += full[((y * shrink + by) * size + x * shrink + bx) * 3 + c];
        }
        raw[y * rowBytes + 1 + x * 3 + c] = Math.round(sum / (shrink * shrink));
      }
    }
  }
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, "ascii");
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])) >>> 0, 0);
    return Buffer.concat([head, data, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(side, 0);
  ihdr.writeUInt32BE(side, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 2; // RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", deflateSync(raw, { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// ---------- assembling the glTF document ----------
function srgbToLinear(hex) {
  const v = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255);
  return v.map((c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
}

/** Smooth normals per material, shared across seams by position. */
function normalsOf(g) {
  const key = (p) => p.map((c) => Math.round(c * 1e5)).join(",");
  const sums = new Map();
  for (let i = 0; i < g.index.length; i += 3) {
    const [a, b, c] = [g.index[i], g.index[i + 1], g.index[i + 2]];
    const n = cross(sub(g.pos[b], g.pos[a]), sub(g.pos[c], g.pos[a]));
    for (const v of [a, b, c]) {
      const k = key(g.pos[v]);
      sums.set(k, add(sums.get(k) ?? [0, 0, 0], n));
    }
  }
  return g.pos.map((p) => norm(sums.get(key(p)) ?? [0, 1, 0]));
}

function skinArrays(g) {
  const joints = new Uint8Array(g.pos.length * 4);
  const weights = new Float32Array(g.pos.length * 4);
  g.skin.forEach((w, i) => {
    const entries = Object.entries(w)
      .filter(([, v]) => v > 1e-4)
      .sort((a, b) => b[1] - a[1])
      .slice(0, 4);
    const total = entries.reduce((s, [, v]) => s + v, 0);
    entries.forEach(([name, v], k) => {
      if (!J[name]) throw new Error(`no joint ${name}`);
      joints[i * 4 + k] = J[name].index;
      weights[i * 4 + k] = v / total;
    });
  });
  return { joints, weights };
}

async function main() {
  buildBody();
  const doc = new Document();
  const buffer = doc.createBuffer();
  const scene = doc.createScene("Mavo");
  doc.getRoot().setDefaultScene(scene);
  const asset = doc.getRoot().getAsset();
  asset.generator = "Mavo make-avatar";

  const nodes = {};
  for (const j of JOINTS) {
    const parent = j.parent ? J[j.parent].pos : [0, 0, 0];
    nodes[j.name] = doc.createNode(j.name).setTranslation(sub(j.pos, parent));
    if (j.parent) nodes[j.parent].addChild(nodes[j.name]);
  }
  const armature = doc.createNode("Armature").addChild(nodes.Hips);
  const ibm = new Float32Array(JOINTS.length * 16);
  JOINTS.forEach((j, i) => {
    ibm.set([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -j.pos[0], -j.pos[1], -j.pos[2], 1], i * 16);
  });
  const skin = doc
    .createSkin("MavoSkin")
    .setSkeleton(nodes.Hips)
    .setInverseBindMatrices(doc.createAccessor("ibm").setType("MAT4").setArray(ibm).setBuffer(buffer));
  for (const j of JOINTS) skin.addJoint(nodes[j.name]);

  const fabric = doc.createTexture("fabric-normal").setImage(fabricNormalPng()).setMimeType("image/png");
  const mesh = doc.createMesh("Mavo");
  let triangles = 0;
  let vertices = 0;
  for (const [name, g] of parts) {
    const look = MATERIALS[name];
    const material = doc
      .createMaterial(name)
      .setBaseColorFactor([...srgbToLinear(look.color), 1])
      .setRoughnessFactor(look.roughness)
      .setMetallicFactor(look.metallic)
      .setDoubleSided(look.doubleSided ?? false);
    if (look.emissive) material.setEmissiveFactor(look.emissive);
    if (look.fabric) material.setNormalTexture(fabric).setNormalScale(0.6);
    const { joints, weights } = skinArrays(g);
    const acc = (type, array) => doc.createAccessor().setType(type).setArray(array).setBuffer(buffer);
    const prim = doc
      .createPrimitive()
      .setMaterial(material)
      .setAttribute("POSITION", acc("VEC3", new Float32Array(g.pos.flat())))
      .setAttribute("NORMAL", acc("VEC3", new Float32Array(normalsOf(g).flat())))
      .setAttribute("TEXCOORD_0", acc("VEC2", new Float32Array(g.uv.flat())))
      .setAttribute("JOINTS_0", acc("VEC4", joints))
      .setAttribute("WEIGHTS_0", acc("VEC4", weights))
      .setIndices(acc("SCALAR", new Uint32Array(g.index)));
    mesh.addPrimitive(prim);
    triangles += g.index.length / 3;
    vertices += g.pos.length;
  }
  const body = doc.createNode("MavoBody").setMesh(mesh).setSkin(skin);
  scene.addChild(armature).addChild(body);

  await MeshoptEncoder.ready;
  await doc.transform(prune(), meshopt({ encoder: MeshoptEncoder, level: "medium" }));
  mkdirSync(dirname(OUT), { recursive: true });
  const io = new NodeIO().registerExtensions(ALL_EXTENSIONS).registerDependencies({ "meshopt.encoder": MeshoptEncoder });
  await io.write(OUT, doc);

  const top = max(...[...parts.values()].flatMap((g) => g.pos.map((p) => p[1])));
  const bottom = min(...[...parts.values()].flatMap((g) => g.pos.map((p) => p[1])));
  const height = top - bottom;
  console.log(
    `mavo.glb: ${JOINTS.length} joints, ${parts.size} materials, ${vertices} vertices, ${triangles} triangles, ` +
      `height ${height.toFixed(3)}, head joint at ${((jp("Head")[1] - bottom) / height).toFixed(3)} of the height, ` +
      `${(statSync(OUT).size / 1e6).toFixed(2)} MB`,
  );
}

await main();
