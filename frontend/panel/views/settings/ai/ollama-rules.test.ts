import { describe, expect, it } from "vitest";
import type { SystemInfo } from "../../../../core";
import {
  catalogDescription,
  contextLabel,
  customTag,
  downloadQuestion,
  isInstalled,
  machineMemory,
  modelToSelect,
  placement,
  recommendedModel,
  testOutcome,
} from "./ollama-rules";

const GIB = 1024 ** 3;
const ids = (...names: string[]) => names.map((id) => ({ id }));
const facts = (total: number, free: number, vram: number[] = []): SystemInfo => ({
  totalMemoryBytes: total * GIB,
  availableMemoryBytes: free * GIB,
  cpuCount: 8,
  gpus: vram.map((v, i) => ({ name: `GPU ${i}`, dedicatedVramBytes: v * GIB })),
  os: "Debian GNU/Linux 12",
  appVersion: "0.2.0",
});

describe("the model a refresh selects", () => {
  it.each([
    ["keeps an installed choice", ids("qwen2.5:3b", "llama3.2:3b"), "qwen2.5:3b", null],
    ["prefers the recommended tag", ids("tinyllama", "qwen2.5:3b", "llama3.2:3b-instruct-q4_K_M"), "", "llama3.2:3b-instruct-q4_K_M"],
    ["else the first usable one", ids("smollm:135m", "qwen2.5:3b", "gemma3:1b"), "", "qwen2.5:3b"],
    ["replaces a choice that is gone", ids("gemma3:1b"), "llama3.2:3b", "gemma3:1b"],
    ["leaves it when only weak models exist", ids("tinyllama", "qwen2.5:0.5b"), "", null],
    ["leaves it with no models", [], "llama3.2:3b", null],
  ])("%s", (_, models, current, expected) => {
    expect(modelToSelect(models, current, "llama3.2:3b")).toBe(expected);
  });
});

describe("the recommended model", () => {
  it.each([
    // Free memory counts: half of 4 GB would only fit the 1B model.
    [facts(4, 3.5), "llama3.2:3b"],
    [facts(4, 1), "llama3.2:1b"],
    [facts(16, 2, [24]), "llama3.2:3b"],
    [facts(2, 0.5), "gemma3:1b"],
    [undefined, "llama3.2:3b"],
  ])("%#: %s", (info, tag) => {
    expect(recommendedModel(machineMemory(info)).tag).toBe(tag);
  });

  it("describes the machine with its RAM and largest VRAM", () => {
    expect(catalogDescription(machineMemory(facts(15.6, 3, [2, 8])))).toBe(
      "Starting points for everyday computers. This computer has 16 GB RAM and a GPU with 8 GB VRAM. Sizes are approximate; licences are set by each model's creator.",
    );
    expect(catalogDescription(machineMemory(facts(8, 3)))).toBe(
      "Starting points for everyday computers. This computer has 8 GB RAM. Sizes are approximate; licences are set by each model's creator.",
    );
    expect(catalogDescription({})).toBe(
      "Starting points for everyday computers. Sizes are approximate; licences are set by each model's creator.",
    );
  });
});

describe("small rules", () => {
  it.each([
    [{ name: "a", sizeBytes: 100, sizeVramBytes: 100 }, "fully on GPU"],
    [{ name: "a", sizeBytes: 100, sizeVramBytes: 99 }, "fully on GPU"],
    [{ name: "a", sizeBytes: 100, sizeVramBytes: 1 }, "on CPU"],
    [{ name: "a", sizeBytes: 100, sizeVramBytes: 0 }, "on CPU"],
    [{ name: "a", sizeBytes: 200, sizeVramBytes: 75 }, "38% GPU / 62% CPU"],
    [{ name: "a", sizeBytes: 0, sizeVramBytes: 0 }, ""],
    [{ name: "a" }, ""],
  ])("placement %j is %j", (model, text) => {
    expect(placement(model)).toBe(text);
  });

  it.each([
    [" qwen2.5:1.5b ", "qwen2.5:1.5b"],
    ["library/some_model-x:latest", "library/some_model-x:latest"],
    ["qwen 2.5", null],
    ["model;rm -rf", null],
    ["", null],
  ])("custom tag %j gives %j", (text, tag) => {
    expect(customTag(text)).toBe(tag);
  });

  it("counts a tag as installed with or without :latest", () => {
    expect(isInstalled("phi4-mini", ids("phi4-mini:latest"))).toBe(true);
    expect(isInstalled("gemma3:1b", ids("gemma3:1b"))).toBe(true);
    expect(isInstalled("gemma3:1b", ids("gemma3:4b"))).toBe(false);
  });

  it("asks before a download, with what is known of its size", () => {
    expect(downloadQuestion("llama3.2:3b", 2, 3.5)).toEqual({
      title: "Download llama3.2:3b?",
      body: "Download size: about 2 GB. Needs roughly 3.5 GB of free RAM/VRAM while Mavo is replying. Ollama downloads the model from its registry and stores it in its own folder. You can remove it later here.",
    });
    expect(downloadQuestion("x:1b").body).toBe(
      "The size will be shown once the download starts. Ollama downloads the model from its registry and stores it in its own folder. You can remove it later here.",
    );
  });

  it("reports a test with the time to the first word, or an empty reply", () => {
    expect(testOutcome({ text: "Hi there.", firstTokenMs: 1260, totalMs: 2000 })).toEqual({
      state: "ok",
      text: "“Hi there.” — first word after 1.3s",
    });
    expect(testOutcome({ text: "Hi.", firstTokenMs: null, totalMs: 5 }).text).toBe("“Hi.” — first word after 0.0s");
    expect(testOutcome({ text: "", firstTokenMs: null, totalMs: 5 })).toEqual({
      state: "err",
      text: "The model returned an empty reply.",
    });
  });

  it("shows context sizes in local digit grouping", () => {
    expect(contextLabel(16384)).toBe(`${(16384).toLocaleString()} tokens`);
  });
});
