import { describe, expect, it } from "vitest";
import { getHost } from "./host";

describe("getHost", () => {
  it("gives one host object per page, even to calls made before the first finished", async () => {
    const first = getHost();
    const second = getHost();
    expect(second).toBe(first);
    const [a, b] = await Promise.all([first, second]);
    expect(a).toBe(b);
    expect(a.kind).toBe("browser");
  });
});
