// @vitest-environment node
// The committed character model: a valid glTF binary within its budgets.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { validateBytes } from "gltf-validator";

const file = fileURLToPath(new URL("../../public/models/mavo.glb", import.meta.url));

describe("mavo.glb", () => {
  it("validates without errors and stays within its size and triangle budgets", async () => {
    const bytes = new Uint8Array(readFileSync(file));
    expect(bytes.length).toBeGreaterThanOrEqual(150_000);
    expect(bytes.length).toBeLessThanOrEqual(3_000_000);
    const report = await validateBytes(bytes);
    const errors = report.issues.messages.filter((m: { severity: number }) => m.severity === 0);
    expect(errors).toEqual([]);
    expect(report.info?.totalTriangleCount).toBeGreaterThanOrEqual(10_000);
    expect(report.info?.totalTriangleCount).toBeLessThanOrEqual(30_000);
    expect(report.info?.extensionsUsed).toContain("EXT_meshopt_compression");
  });
});
