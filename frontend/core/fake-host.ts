// Kept for older tests: the fake host lives in ./testing.
import { createFakeHost as create, type FakeHost } from "./testing";

export { memorySettings, type FakeHost } from "./testing";

export function createFakeHost(options: { listenDelayMs?: number } = {}): FakeHost {
  return create({ kind: "browser", label: "panel", listenDelayMs: options.listenDelayMs });
}
