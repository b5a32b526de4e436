import { cleanup, configure } from "@testing-library/react";
import { afterEach, vi } from "vitest";

// Without test globals, Testing Library cannot unmount between tests by itself.
afterEach(cleanup);

// Every wait for the page (waitFor, findBy…) and for a condition (vi.waitFor) is bounded by
// what holds on a heavily loaded machine, where a lazy page's first render takes seconds; a
// test that passes only waits as long as it needs.
const WAIT_MS = 20_000;
configure({ asyncUtilTimeout: WAIT_MS });
const waitFor = vi.waitFor.bind(vi);
vi.waitFor = ((callback, options) =>
  waitFor(callback, typeof options === "number" ? options : { timeout: WAIT_MS, ...options })) as typeof vi.waitFor;
