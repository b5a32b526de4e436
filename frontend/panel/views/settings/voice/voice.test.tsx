import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { HostSpeech, HostVoices, Settings, VoiceInfo } from "../../../../core";
import { makeWav } from "../../../../core/tts/wav-fixtures";
import { panelFixture, renderPanel } from "../../../testing";
import { VoicePage } from "./VoicePage";

interface SpeechScript {
  downloaded?: boolean;
  /** Fails the download with this sentence. */
  failWith?: string;
}

// The host's speech commands as the page sees them; the download runs until the test lets it end.
function fakeSpeech(script: SpeechScript = {}) {
  const calls: string[] = [];
  let downloaded = script.downloaded ?? false;
  let progress: (received: number, total: number) => void = () => undefined;
  let finish: () => void = () => undefined;
  let fail: (error: Error) => void = () => undefined;
  const speech: HostSpeech = {
    async status(model) {
      calls.push(`status ${model}`);
      return { downloaded, bytes: 0 };
    },
    download(model, onProgress) {
      calls.push(`download ${model}`);
      progress = onProgress;
      return new Promise<void>((resolve, reject) => {
        finish = () => {
          downloaded = true;
          resolve();
        };
        fail = reject;
      });
    },
    async transcribe(model, samples) {
      calls.push(`transcribe ${model} ${samples.length}`);
      return { text: "", ms: 10, threads: 2 };
    },
    cloudTranscribe: () => Promise.reject(new Error("no cloud")),
    unload: async () => undefined,
  };
  return {
    speech,
    calls,
    progress: (received: number, total: number) => act(async () => progress(received, total)),
    finish: () => act(async () => (script.failWith ? fail(new Error(script.failWith)) : finish())),
    /** The model file comes or goes behind the page's back. */
    setDownloaded: (on: boolean) => void (downloaded = on),
  };
}

function fakeVoices(list: VoiceInfo[], asked: { voice?: string | null }[] = [], cancels: number[] = []): HostVoices {
  return {
    voices: async () => list,
    synthesize: async (_text, { voice }) => (asked.push({ voice }), makeWav([[0.5], [0.5]])),
    cancel: async (generation) => void cancels.push(generation),
    warmUp: async () => undefined,
  };
}

// Just enough Web Audio for a preview to be played.
class SilentContext {
  currentTime = 0;
  state = "running";
  destination = {};
  onstatechange = null;
  createAnalyser() {
    return { fftSize: 0, connect: () => undefined, getFloatTimeDomainData: () => undefined };
  }
  createBuffer(_channels: number, length: number, rate: number) {
    const data = new Float32Array(length);
    return { length, duration: length / rate, getChannelData: () => data };
  }
  createBufferSource() {
    return { buffer: null, onended: null, connect: () => undefined, start: () => undefined, stop: () => undefined };
  }
  async resume() {}
  async suspend() {}
  async close() {}
}

afterEach(() => vi.unstubAllGlobals());

async function page(arrange?: (s: Settings) => void, speech = fakeSpeech(), voices: VoiceInfo[] | HostVoices = []) {
  const fixture = await panelFixture({ withDb: false, settings: arrange });
  fixture.host.speech = speech.speech;
  fixture.host.voices = Array.isArray(voices) ? fakeVoices(voices) : voices;
  await renderPanel(<VoicePage />, fixture);
  await act(async () => undefined);
  return { ...speech, settings: () => fixture.host.settings.get(), host: fixture.host };
}

const wake = () => screen.getByRole("switch", { name: /Wake on “Hi Mavo”/ }) as HTMLInputElement;
const pick = (label: string, value: string) =>
  act(async () => fireEvent.change(screen.getByLabelText(label), { target: { value } }));

describe("speech model download", () => {
  it("with the engine off there is no model row, no download and the wake switch is disabled", async () => {
    await page();
    expect(screen.queryByText("On-device model")).toBeNull();
    expect(screen.queryByRole("button", { name: "Download & enable" })).toBeNull();
    expect(screen.queryByLabelText("Accuracy vs speed")).toBeNull();
    expect(wake().disabled).toBe(true);
  });

  it.each([
    ["off", false, "Choose a speech engine above, then press “Download & enable”."],
    ["off", true, "Choose a speech engine above first."],
    ["whisper-native", false, "Press “Download & enable” above first."],
  ])("with the engine %s and consent %s the wake switch's hint names the control that unlocks it", async (engine, consent, hint) => {
    await page((s) => {
      s.voice.sttEngine = engine;
      s.voice.sttDownloadConsent = consent;
    });
    expect(screen.getByText(hint)).toBeTruthy();
    expect(wake().disabled).toBe(true);
    expect(screen.getByLabelText("Speech engine")).toBeTruthy();
    expect(!!screen.queryByRole("button", { name: "Download & enable" })).toBe(engine !== "off");
  });

  it("asks, records consent, shows progress and ends ready with the model warmed up", async () => {
    const run = await page((s) => void (s.voice.sttEngine = "whisper-native"));
    expect(screen.getByText("Not downloaded")).toBeTruthy();
    await act(async () => screen.getByRole("button", { name: "Download & enable" }).click());
    expect(
      screen.getByText(
        "Whisper small.en (~190 MB) downloads once from Hugging Face and is checked against a pinned hash. After that, speech is transcribed on your computer; audio isn't uploaded or stored.",
      ),
    ).toBeTruthy();
    await act(async () => screen.getByRole("button", { name: "Download" }).click());
    expect(run.settings().voice.sttDownloadConsent).toBe(true);
    await run.progress(47_529_670, 190_098_681);
    const bar = screen.getByRole("progressbar", { name: "Downloading speech model" });
    expect(bar.getAttribute("aria-valuenow")).toBe("25");
    expect((screen.getByRole("button", { name: "Download & enable" }) as HTMLButtonElement).disabled).toBe(true);
    await run.finish();
    await waitFor(() => screen.getByText("Downloaded · works offline"));
    expect(screen.queryByRole("progressbar")).toBeNull();
    expect(run.calls).toEqual(["status small.en", "status small.en", "download small.en", "transcribe small.en 16000"]);
    expect(wake().disabled).toBe(false);
  });

  it("an engine turned off while the question was open becomes the native engine on confirming", async () => {
    const run = await page((s) => void (s.voice.sttEngine = "whisper-native"));
    await act(async () => screen.getByRole("button", { name: "Download & enable" }).click());
    await act(async () => run.host.settings.update((s) => void (s.voice.sttEngine = "off")));
    await act(async () => screen.getByRole("button", { name: "Download" }).click());
    expect(run.settings().voice).toMatchObject({ sttEngine: "whisper-native", sttDownloadConsent: true });
  });

  it("says what the model in use is now when the page comes back to the front, dropping a stale failure", async () => {
    const speech = fakeSpeech({ failWith: "Download failed: HTTP 404" });
    await page((s) => void (s.voice.sttEngine = "whisper-native"), speech);
    await act(async () => screen.getByRole("button", { name: "Download & enable" }).click());
    await act(async () => screen.getByRole("button", { name: "Download" }).click());
    await speech.finish();
    expect(screen.getByRole("alert").textContent).toBe("Download failed: HTTP 404");
    speech.setDownloaded(true);
    await act(async () => void window.dispatchEvent(new Event("focus")));
    await waitFor(() => screen.getByText("Downloaded · works offline"));
    expect(screen.queryByRole("alert")).toBeNull();
    speech.setDownloaded(false);
    await act(async () => void window.dispatchEvent(new Event("focus")));
    await waitFor(() => screen.getByText("Not downloaded"));
  });

  // The host reads a file it hasn't checked before answering: until then the
  // page claims nothing, and afterwards only what the check said.
  it.each([
    ["the published model", async () => ({ downloaded: true, bytes: 1 }), "Downloaded · works offline"],
    ["a file of its size and other bytes", async () => ({ downloaded: false, bytes: 1 }), "Not downloaded"],
    ["a file that can't be read", async () => Promise.reject(new Error("Couldn't read the speech model file: I/O error")), "Not downloaded"],
  ] as const)("says checking until the host has checked %s, then what it found", async (_what, answer, badge) => {
    const speech = fakeSpeech();
    const held: (() => void)[] = [];
    const check = (): Promise<{ downloaded: boolean; bytes: number }> =>
      new Promise((resolve, reject) => held.push(() => void answer().then(resolve, reject)));
    speech.speech.status = check;
    await page((s) => {
      s.voice.sttEngine = "whisper-native";
      s.voice.sttDownloadConsent = true;
    }, speech);
    const row = () => screen.getByText("On-device model").closest(".settings-row")!.textContent;
    expect(row()).toBe("On-device modelChecking…");
    await act(async () => held.shift()!());
    expect(row()).toBe(`On-device model${badge}`);
    // Back at the front the file is checked again: the last answer isn't claimed meanwhile.
    await act(async () => void window.dispatchEvent(new Event("focus")));
    expect(row()).toBe("On-device modelChecking…");
    await act(async () => held.shift()!());
    expect(row()).toBe(`On-device model${badge}`);
  });

  it("a failed download shows the host's sentence; consent and engine stay", async () => {
    const run = await page((s) => void (s.voice.sttEngine = "whisper-native"), fakeSpeech({ failWith: "Download failed: HTTP 404" }));
    await act(async () => screen.getByRole("button", { name: "Download & enable" }).click());
    await act(async () => screen.getByRole("button", { name: "Download" }).click());
    await run.finish();
    expect(screen.getByRole("alert").textContent).toBe("Download failed: HTTP 404");
    expect(screen.getByText("Not downloaded")).toBeTruthy();
    expect(run.settings().voice).toMatchObject({ sttEngine: "whisper-native", sttDownloadConsent: true });
  });

  it("declining the download changes nothing", async () => {
    const run = await page((s) => void (s.voice.sttEngine = "whisper-native"));
    await act(async () => screen.getByRole("button", { name: "Download & enable" }).click());
    await act(async () => screen.getByRole("button", { name: "Cancel" }).click());
    expect(run.settings().voice.sttDownloadConsent).toBe(false);
    expect(run.calls.some((c) => c.startsWith("download"))).toBe(false);
  });

  it("with the native engine a tiny.en setting shows base.en", async () => {
    await page((s) => {
      s.voice.sttEngine = "whisper-native";
      s.voice.whisperModel = "tiny.en";
    });
    const select = screen.getByLabelText("Accuracy vs speed") as HTMLSelectElement;
    expect(select.value).toBe("base.en");
    expect([...select.options].map((o) => o.textContent)).toEqual([
      "base.en — Smaller download, ~0.9 s per sentence (~60 MB)",
      "small.en — Most accurate, a larger download (recommended) (~190 MB)",
    ]);
  });
});

describe("speech engine and wake phrase", () => {
  it("choosing OpenAI and declining keeps the engine; accepting without a key warns and keeps it", async () => {
    const run = await page((s) => void (s.voice.sttEngine = "whisper-native"));
    await pick("Speech engine", "openai");
    expect(screen.getByRole("heading", { name: "Send speech to OpenAI?" })).toBeTruthy();
    await act(async () => screen.getByRole("button", { name: "Cancel" }).click());
    expect(run.settings().voice.sttEngine).toBe("whisper-native");
    expect((screen.getByLabelText("Speech engine") as HTMLSelectElement).value).toBe("whisper-native");
    await pick("Speech engine", "openai");
    await act(async () => screen.getByRole("button", { name: "Use OpenAI" }).click());
    expect(run.settings().voice.sttEngine).toBe("openai");
    expect(screen.getByText(/Add your OpenAI key in Settings → AI & models/)).toBeTruthy();
    expect(screen.getByText("On-device model for “Hi Mavo” detection")).toBeTruthy();
  });

  it("the wake phrase switch asks before turning on, not before turning off", async () => {
    const run = await page((s) => {
      s.voice.sttEngine = "whisper-native";
      s.voice.sttDownloadConsent = true;
    });
    await act(async () => fireEvent.click(wake()));
    await act(async () => screen.getByRole("button", { name: "Turn on" }).click());
    expect(run.settings().voice.wakeWord).toBe(true);
    await act(async () => fireEvent.click(wake()));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(run.settings().voice.wakeWord).toBe(false);
  });

  it("the wake phrase field keeps what is typed while every keystroke is stored", async () => {
    const run = await page();
    const field = screen.getByLabelText("Wake phrase") as HTMLInputElement;
    for (const text of ["", "Hey", "Hey "]) await act(async () => fireEvent.change(field, { target: { value: text } }));
    expect(field.value).toBe("Hey ");
    expect(run.settings().voice.wakePhrase).toBe("Hey");
    await act(async () => fireEvent.change(field, { target: { value: "Hey Nova" } }));
    await act(async () => fireEvent.blur(field));
    expect(run.settings().voice.wakePhrase).toBe("Hey Nova");
    expect(field.value).toBe("Hey Nova");
  });
});

describe("voices", () => {
  it("groups English voices in any case and names each local one", async () => {
    await page(undefined, fakeSpeech(), [
      { id: "English (Great Britain)", name: "English (Great Britain)", language: "EN-GB" },
      { id: "Hindi", name: "Hindi", language: "hi" },
    ]);
    await waitFor(() => screen.getByRole("option", { name: "English (Great Britain) (EN-GB) · local" }));
    const groups = [...document.querySelectorAll("optgroup")].map((g) => [g.label, g.children.length]);
    expect(groups).toEqual([
      ["English", 1],
      ["Other languages", 1],
    ]);
    expect(screen.getByText("Local voices run on this computer and work offline; “online” voices send the text to their provider.")).toBeTruthy();
  });

  it("names a system voice by its name and its language once, and keeps choosing it by its id", async () => {
    const run = await page(undefined, fakeSpeech(), [{ id: "English (Caribbean) - en-029", name: "English (Caribbean)", language: "en-029" }]);
    const option = (await waitFor(() => screen.getByRole("option", { name: "English (Caribbean) (en-029) · local" }))) as HTMLOptionElement;
    await pick("Voice", option.value);
    expect(run.settings().voice.voiceName).toBe("English (Caribbean) - en-029");
  });

  it("the automatic voice previews with the voice the companion picks, and leaves the companion's speech alone", async () => {
    vi.stubGlobal("AudioContext", SilentContext);
    const asked: { voice?: string | null }[] = [];
    const cancels: number[] = [];
    const voices = fakeVoices(
      [
        { id: "English (America) - en-us", name: "English (America)", language: "en-us" },
        { id: "Hazel - en-gb", name: "Hazel", language: "en-gb" },
      ],
      asked,
      cancels,
    );
    await page(undefined, fakeSpeech(), voices);
    await act(async () => screen.getByRole("button", { name: "Preview voice" }).click());
    await waitFor(() => expect(asked).toEqual([{ voice: "Hazel - en-gb" }]));
    await act(async () => screen.getByRole("button", { name: "Stop" }).click());
    expect(cancels).toEqual([]);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("with the web view's player, voices that arrive after the page opens are listed", async () => {
    const changed = new Set<() => void>();
    let ready: SpeechSynthesisVoice[] = [];
    vi.stubGlobal("speechSynthesis", {
      getVoices: () => ready,
      addEventListener: (_type: string, listener: () => void) => void changed.add(listener),
      removeEventListener: (_type: string, listener: () => void) => void changed.delete(listener),
      speak: () => undefined,
      cancel: () => undefined,
      pause: () => undefined,
      resume: () => undefined,
    });
    await page((s) => void (s.voice.ttsEngine = "webspeech"));
    expect(screen.getByText(/No voices found/)).toBeTruthy();
    ready = [{ name: "Samantha", lang: "en-US", localService: true } as SpeechSynthesisVoice];
    await act(async () => changed.forEach((listener) => listener()));
    await waitFor(() => screen.getByRole("option", { name: "Samantha (en-US) · local" }));
  });

  it("without voices only the automatic voice is offered, with advice", async () => {
    await page();
    expect(screen.getByText(/No voices found/)).toBeTruthy();
    expect((screen.getByLabelText("Voice") as HTMLSelectElement).options).toHaveLength(1);
  });
});
