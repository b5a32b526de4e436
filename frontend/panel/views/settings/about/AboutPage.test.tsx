import { act, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { defaultSettings, logDiagnostic, readDiagnostics, recordMetrics, type Settings, type SystemInfo } from "../../../../core";
import { panelFixture, renderPanel } from "../../../testing";
import { AboutPage } from "./AboutPage";
import { diagnosticsReport } from "./diagnostics-report";

const GIB = 1024 ** 3;
const INFO: SystemInfo = {
  totalMemoryBytes: 16 * GIB,
  availableMemoryBytes: 6 * GIB,
  cpuCount: 8,
  gpus: [{ name: "Radeon 780M", dedicatedVramBytes: 2 * GIB }],
  os: "Debian GNU/Linux 12",
  appVersion: "0.2.0",
};

const settings = (patch: (s: Settings) => void = () => undefined) => {
  const s = defaultSettings();
  patch(s);
  return s;
};

beforeEach(() => localStorage.clear());
afterEach(() => localStorage.clear());

describe("the diagnostics report", () => {
  it("lists the facts, settings and metrics, and ends with the error header when there are none", () => {
    const report = diagnosticsReport({
      kind: "desktop",
      info: INFO,
      processMemory: 150 * 1024 * 1024,
      settings: settings((s) => {
        s.ai.providers.ollama.model = "llama3.2:3b";
        s.awareness.enabled = true;
        s.awareness.paused = true;
        s.tools.granted = ["tasks", "reminders"];
      }),
      metrics: { lastReplyMs: 2340, lastFirstTokenMs: 610, lastReminderAt: Date.UTC(2026, 0, 5, 9, 30), avatarFps: 30 },
      diagnostics: [],
    });
    const lines = report.split("\n");
    expect(lines).toEqual([
      "Mavo 0.2.0 (desktop)",
      "OS: Debian GNU/Linux 12",
      "RAM: 16 GB · CPUs: 8",
      "GPU: Radeon 780M (2.0 GB)",
      "AI: Ollama (local) · model llama3.2:3b · device auto · ctx 4096",
      "Voice: tts off · muted no · stt off · wake off",
      "Permissions: awareness paused · screen off · periodic screen off · actions tasks, reminders",
      "Mode: check-ins reactive · idle roam · performance balanced",
      "Last reply: 2.3 s (first word 0.6 s) · last reminder 2026-01-05T09:30:00.000Z",
      "Mavo process memory: 150 MB (WebView processes not included)",
      "Avatar: 30 frames/s rendered (checked never)",
      "",
      "Recent errors (secrets redacted):",
    ]);
  });

  it.each([
    ["every switch off", (_s: Settings) => undefined, "Voice: tts off · muted no · stt off · wake off", "screen off · periodic screen off"],
    [
      "every switch on",
      (s: Settings) => {
        s.voice.ttsEnabled = true;
        s.voice.muted = true;
        s.voice.wakeWord = true;
        s.screen.enabled = true;
        s.screen.periodic = true;
      },
      "Voice: tts on · muted yes · stt off · wake on",
      "screen on · periodic screen on",
    ],
  ])("with %s says each switch in words", (_case, patch, voice, screen) => {
    const lines = diagnosticsReport({ kind: "desktop", settings: settings(patch), metrics: {}, diagnostics: [] }).split("\n");
    expect(lines[5]).toBe(voice);
    expect(lines[6]).toContain(` · ${screen} · `);
    expect(lines.join("\n")).not.toMatch(/\b(true|false)\b/);
  });

  it("lists only faults as errors, and what went as it should apart as notes", () => {
    const diagnostics = [
      { at: Date.UTC(2026, 0, 1, 0, 3), source: "latency", message: "first token 0.4 s", kind: "note" as const },
      { at: Date.UTC(2026, 0, 1, 0, 2), source: "chat:ollama", message: "unreachable: refused" },
      { at: Date.UTC(2026, 0, 1, 0, 1), source: "avatar", message: 'no "listening" clip in the model; using procedural motion', kind: "note" as const },
    ];
    const report = diagnosticsReport({ kind: "desktop", settings: settings(() => undefined), metrics: {}, diagnostics });
    expect(report.split("Recent errors (secrets redacted):\n")[1]!.split("\n")).toEqual([
      "2026-01-01T00:02:00.000Z [chat:ollama] unreachable: refused",
      "",
      "Recent notes:",
      "2026-01-01T00:03:00.000Z [latency] first token 0.4 s",
      '2026-01-01T00:01:00.000Z [avatar] no "listening" clip in the model; using procedural motion',
    ]);
  });

  it("marks missing facts, no model and no actions, and lists only the newest 10 errors", () => {
    const diagnostics = Array.from({ length: 30 }, (_, i) => ({ at: Date.UTC(2026, 0, 1, 0, i), source: "chat", message: `error ${i}` }));
    const none = settings((s) => void (s.tools.granted = []));
    const lines = diagnosticsReport({ kind: "browser", settings: none, metrics: {}, diagnostics }).split("\n");
    expect(lines.slice(0, 4)).toEqual(["Mavo ? (browser)", "OS: ?", "RAM: ? · CPUs: ?", "GPU: none detected"]);
    expect(lines[4]).toContain("model (none)");
    expect(lines[6]).toMatch(/awareness off · .* · actions none$/);
    expect(lines[8]).toBe("Last reply: — (first word —) · last reminder never");
    expect(lines[9]).toBe("Mavo process memory: — (WebView processes not included)");
    expect(lines[10]).toBe("Avatar: — frames/s rendered (checked never)");
    expect(lines.slice(13)).toEqual(diagnostics.slice(0, 10).map((d) => `${new Date(d.at).toISOString()} [chat] ${d.message}`));
  });
});

describe("the About page", () => {
  it("shows this computer, the permission log by name and clears the error log for both pages", async () => {
    const fixture = await panelFixture();
    fixture.host.system.info = async () => INFO;
    fixture.host.system.processMemory = async () => 64 * 1024 * 1024;
    await fixture.repo!.recordPermission("screen_capture", false);
    await fixture.repo!.recordPermission("desktop_awareness", true);
    logDiagnostic("ollama", "startup: no_response");
    recordMetrics({ lastReplyMs: 1500 });
    await renderPanel(<AboutPage />, fixture);
    await act(async () => undefined);
    expect(await screen.findByText("Debian GNU/Linux 12")).toBeTruthy();
    expect(screen.getByText("16 GB total · 6.0 GB free")).toBeTruthy();
    expect(screen.getByText("8 logical cores")).toBeTruthy();
    expect(screen.getByText("Radeon 780M · 2.0 GB VRAM")).toBeTruthy();
    expect(screen.getByText("0.2.0", { selector: "strong" })).toBeTruthy();
    const report = () => screen.getByLabelText("Diagnostics report").textContent!;
    await waitFor(() => expect(report()).toContain("Mavo process memory: 64 MB"));
    expect(report()).toContain("Last reply: 1.5 s");
    expect(report()).toMatch(/\[ollama\] startup: no_response$/);
    const permissions = screen.getByRole("heading", { name: "Permissions" }).closest("section")!;
    await waitFor(() => expect(within(permissions).getAllByRole("row")).toHaveLength(2));
    const rows = within(permissions).getAllByRole("row");
    expect(rows[0]!.textContent).toMatch(/^desktop awarenessgranted/);
    expect(rows[1]!.textContent).toMatch(/^screen captureoff/);
    await act(async () => screen.getByRole("button", { name: "Clear error log" }).click());
    expect(report().endsWith("Recent errors (secrets redacted):")).toBe(true);
    expect(readDiagnostics()).toEqual([]);
  });

  it("shows a failed facts read in its card and without a database says no changes are recorded", async () => {
    const fixture = await panelFixture({ withDb: false });
    fixture.host.system.info = () => Promise.reject(new Error("System facts are not available here."));
    await renderPanel(<AboutPage />, fixture);
    expect(await screen.findByText("System facts are not available here.")).toBeTruthy();
    expect(screen.getByText("No permission changes recorded yet.")).toBeTruthy();
    expect(screen.getByLabelText("Diagnostics report").textContent).toContain("GPU: none detected");
    expect(screen.getByText("?", { selector: "strong" })).toBeTruthy();
  });

  it("copies the report and says so for a moment", async () => {
    const fixture = await panelFixture({ withDb: false });
    let copied = "";
    Object.defineProperty(navigator, "clipboard", { value: { writeText: async (t: string) => void (copied = t) }, configurable: true });
    await renderPanel(<AboutPage />, fixture);
    await act(async () => screen.getByRole("button", { name: "Copy report" }).click());
    expect(copied.startsWith("Mavo ")).toBe(true);
    expect(screen.getByRole("button", { name: "Copied" })).toBeTruthy();
    await waitFor(() => expect(screen.getByRole("button", { name: "Copy report" })).toBeTruthy());
  });
});
