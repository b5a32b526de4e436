import { Box3, BoxGeometry, Group, Mesh, MeshStandardMaterial } from "three";
import { describe, expect, it } from "vitest";
import { AvatarStage, framingFor } from "./stage";

describe("framingFor", () => {
  const tan14 = Math.tan((14 * Math.PI) / 180);
  it.each([
    [1, 0.42, true, 0.811],
    [1, 0.42, false, 0.79],
    [1, 1, false, 0.5],
    [0.9, 1, true, 0.9 * 0.55],
  ])("height %s, framing %s, bone rig %s aims at %s", (h, f, rig, aim) => {
    expect(framingFor(h, f, 0.75, rig).aim).toBeCloseTo(aim, 9);
  });

  it("backs off for the figure's height or for a width of 0.483, whichever is larger", () => {
    expect(framingFor(1, 1, 0.75, false).distance).toBeCloseTo(0.53 / tan14, 9);
    expect(framingFor(1, 0.42, 0.2, true).distance).toBeCloseTo(0.2415 / (tan14 * 0.2), 9);
  });
});

describe("AvatarStage.prepareModel", () => {
  function figure(height: number, originY: number) {
    const model = new Group();
    const geometry = new BoxGeometry(0.3 * height, height, 0.2 * height).translate(0.1 * height, originY + height / 2, 0);
    model.add(new Mesh(geometry, new MeshStandardMaterial()));
    return model;
  }

  it("shows a 180-unit model at the same size and place as a 1-unit one", () => {
    const stage = new AvatarStage({ canvas: document.createElement("canvas") });
    const boxes = [figure(180, 0), figure(1, -0.4)].map((m) => {
      expect(stage.prepareModel(m)).toBe(12);
      return new Box3().setFromObject(m);
    });
    for (const box of boxes) {
      expect(box.min.y).toBeCloseTo(0, 6);
      expect(box.max.y).toBeCloseTo(1, 6);
      expect(box.min.x + box.max.x).toBeCloseTo(0, 6);
    }
    expect(boxes[0].max.x).toBeCloseTo(boxes[1].max.x, 6);
  });
});
