import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { emptyWorkContext, identifyApp, type ScreenCapture, type Settings, type WorkContext } from "../../core";
import { testRepo } from "../../core/engine/test-repo";
import { scripted, type ScriptedReply } from "../../core/providers/testing";
import { createFakeHost } from "../../core/testing";
import { SCREEN_PROMPT, ScreenWorker, SNAPSHOT_TTL_MS } from "./screen-worker";

const START = Date.UTC(2025, 5, 2, 12, 0, 0);
const MIN = 60_000;
const ndjson = (...texts: string[]) => [
  ...texts.map((t) => JSON.stringify({ message: { role: "assistant", content: t }, done: false }) + "\n"),
  JSON.stringify({ done: true, done_reason: "stop" }) + "\n",
];

interface Options {
  settings?: (s: Settings) => void;
  context?: WorkContext | null;
  replies?: ScriptedReply[];
  fullscreen?: () => Promise<boolean>;
  repo?: boolean;
}

async function setup(options: Options = {}) {
  const transport = scripted(...(options.replies ?? [{ pieces: ndjson("The user edits ", "code in VS Code.") }]));
  const captures: (number | undefined)[] = [];
  const host = createFakeHost({
    label: "companion",
    transport,
    settings: (s) => {
      s.screen.enabled = true;
      s.screen.periodic = true;
      s.screen.periodicMinutes = 10;
      s.awareness.enabled = true;
      s.ai.visionModel = "llava:7b";
      options.settings?.(s);
    },
    capture: async (maxWidth): Promise<ScreenCapture> => {
      captures.push(maxWidth);
      return { mimeType: "image/png", base64: "iVBORw0KGgo=", width: maxWidth ?? 1600, height: 10 };
    },
    fullscreenBusy: options.fullscreen ?? (async () => false),
  });
  let context: WorkContext | null =
    options.context === undefined ? { ...emptyWorkContext(START), app: identifyApp("code") } : options.context;
  const summaries: [string, string][] = [];
  const awareness = {
    get context() {
      return context;
    },
    setScreenSummary: (summary: string, app: string) => void summaries.push([summary, app]),
  };
  const { repo } = options.repo === false ? { repo: null } : await testRepo(START);
  const worker = new ScreenWorker(host, repo, awareness);
  return { host, transport, captures, summaries, worker, repo, setContext: (c: WorkContext | null) => void (context = c) };
}

describe("ScreenWorker", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["Date", "setTimeout", "clearTimeout"] });
    vi.setSystemTime(START);
  });
  afterEach(() => vi.useRealTimers());

  it("describes the screen through the local vision model and keeps the description", async () => {
    const t = await setup();
    t.worker.apply();
    expect(t.worker.state).toMatchObject({ active: true, nextAt: START + 10 * MIN });
    await vi.advanceTimersByTimeAsync(10 * MIN);
    await vi.waitFor(() => expect(t.summaries).toHaveLength(1));
    expect(t.summaries[0]).toEqual(["The user edits code in VS Code.", "VS Code"]);
    expect(t.captures).toEqual([1280]);
    const [request] = t.transport.requests;
    expect(request!.url).toBe("http://127.0.0.1:11434/api/chat");
    expect(t.transport.bodies()[0]).toMatchObject({
      model: "llava:7b",
      keep_alive: "1m",
      options: { num_predict: 120, temperature: 0.2 },
      messages: [
        { role: "system", content: SCREEN_PROMPT },
        { role: "user", content: "The front app is VS Code.", images: ["iVBORw0KGgo="] },
      ],
    });
    const snapshot = await t.repo!.latestSnapshot("screen");
    expect(snapshot).toMatchObject({ source: "screen", app: "VS Code", category: "ide", title: "", expiresAt: START + 10 * MIN + SNAPSHOT_TTL_MS });
    expect(snapshot!.summary.startsWith('<untrusted source="screen">')).toBe(true);
    expect(t.worker.state).toMatchObject({ lastAt: START + 10 * MIN, lastError: "", active: true, nextAt: START + 20 * MIN });
  });

  it.each([
    ["no vision model", (s: Settings) => void (s.ai.visionModel = "")],
    ["periodic off", (s: Settings) => void (s.screen.periodic = false)],
    ["awareness paused", (s: Settings) => void (s.awareness.paused = true)],
  ])("stays idle with %s", async (_name, patch) => {
    const t = await setup({ settings: patch });
    t.worker.apply();
    expect(t.worker.state).toMatchObject({ active: false, nextAt: null });
    await vi.advanceTimersByTimeAsync(60 * MIN);
    expect(t.captures).toEqual([]);
  });

  it("resumes a full period after a pause ends", async () => {
    const t = await setup({ settings: (s) => void (s.awareness.paused = true) });
    t.worker.apply();
    vi.setSystemTime(START + 3 * MIN);
    await t.host.settings.update((d) => void (d.awareness.paused = false));
    t.worker.apply();
    expect(t.worker.state.nextAt).toBe(START + 13 * MIN);
  });

  const notBusy = (): Promise<boolean> => Promise.resolve(false);
  const noScreenshot: [string, WorkContext | null | undefined, () => Promise<boolean>][] = [
    ["a private window", { ...emptyWorkContext(START), app: identifyApp("keepassxc"), excluded: true }, notBusy],
    ["no application yet", emptyWorkContext(START), notBusy],
    ["awareness inactive", null, notBusy],
    ["a full-screen app", undefined, () => Promise.resolve(true)],
    ["a failing full-screen query", undefined, () => Promise.reject(new Error("no display"))],
  ];
  it.each(noScreenshot)("takes no screenshot with %s", async (_name, context, fullscreen) => {
    const t = await setup({ context, fullscreen });
    t.worker.apply();
    expect(await t.worker.tick()).toBe("skipped");
    expect(t.captures).toEqual([]);
    expect(t.worker.state.active).toBe(true);
  });

  it.each([
    [1600, 1280],
    [800, 800],
  ])("screen.maxWidth %i captures at most %i wide", async (maxWidth, wanted) => {
    const t = await setup({ settings: (s) => void (s.screen.maxWidth = maxWidth) });
    t.worker.apply();
    await t.worker.tick();
    expect(t.captures).toEqual([wanted]);
  });

  it("cuts a long description to 600 characters and the stored one to 1000", async () => {
    const t = await setup({ replies: [{ pieces: ndjson(`  ${"x".repeat(1000)}  `) }] });
    t.worker.apply();
    expect(await t.worker.tick()).toBe("captured");
    expect(t.summaries[0]![0]).toHaveLength(600);
    const snapshot = await t.repo!.latestSnapshot("screen");
    expect(snapshot!.summary.length).toBeLessThanOrEqual(1000);
  });

  it("an empty description changes only the times; a failure stays scheduled with its message", async () => {
    const t = await setup({ replies: [{ pieces: ndjson("   ") }, { status: 404, pieces: ['{"error":"model \\"llava:7b\\" not found"}'] }] });
    t.worker.apply();
    expect(await t.worker.tick()).toBe("skipped");
    expect(t.summaries).toEqual([]);
    expect(t.worker.state).toMatchObject({ lastAt: START, lastError: "" });
    vi.setSystemTime(START + MIN);
    expect(await t.worker.tick()).toBe("skipped");
    expect(t.worker.state.lastError).toMatch(/llava:7b/);
    expect(t.worker.state).toMatchObject({ lastAt: START, active: true, nextAt: START + 11 * MIN });
  });

  it("never sends a screenshot to an Ollama on another machine", async () => {
    const t = await setup({ settings: (s) => void (s.ai.providers.ollama.baseUrl = "https://gpu.example.net:11434") });
    t.worker.apply();
    expect(await t.worker.tick()).toBe("skipped");
    expect(t.captures).toEqual([]);
    expect(t.transport.requests).toEqual([]);
    expect(t.worker.state.lastError).toMatch(/only an Ollama on this computer/);
  });

  it("without a database the description still reaches the work context", async () => {
    const t = await setup({ repo: false });
    t.worker.apply();
    expect(await t.worker.tick()).toBe("captured");
    expect(t.summaries).toHaveLength(1);
  });

  it("suspending stops it; waking plans a full period later", async () => {
    const t = await setup();
    t.worker.apply();
    t.worker.setSuspended(true);
    expect(t.worker.state.active).toBe(false);
    vi.setSystemTime(START + 5 * MIN);
    t.worker.setSuspended(false);
    expect(t.worker.state).toMatchObject({ active: true, nextAt: START + 15 * MIN });
  });
});
