// Voice in end to end: a PulseAudio daemon of the test's own whose default
// source is a null sink's monitor (remapped), fed with speech made by espeak-ng. The page
// records it through WebKit's media stream; recognition is a scripted stand-in
// in the host, since no model weights exist here.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, statSync, truncateSync, writeFileSync } from "node:fs";
import { createHash } from "node:crypto";
import { join } from "node:path";
import { startOllamaPeer } from "../peers/model-peers.mjs";
import { storedMessages } from "./companion.e2e.mjs";
import { seedSettings, sleep, waitFor, withApp } from "./webdriver.mjs";

const BASE_MODEL = { file: "ggml-base.en-q5_1.bin", bytes: 59_721_011 };

function have(tool) {
  try {
    execFileSync(tool, ["--version"], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}

async function startPulse(env) {
  const daemon = spawn(
    "pulseaudio",
    ["-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
     "--load=module-native-protocol-unix", "--load=module-null-sink sink_name=room rate=48000"],
    { env, stdio: "ignore" },
  );
  const pactl = (...args) => execFileSync("pactl", args, { env, stdio: ["ignore", "pipe", "ignore"] }).toString();
  await waitFor(() => pactl("info").includes("Server Name"), { what: "the PulseAudio daemon" });
  pactl("set-default-sink", "room");
  // WebKit offers no monitor source as a microphone: a remapped one stands in.
  pactl("load-module", "module-remap-source", "master=room.monitor", "source_name=mic", "channels=1");
  pactl("set-default-source", "mic");
  return { stop: () => daemon.kill() };
}

/** Speech as a WAV file and its length in seconds. */
function speech(root, name, text) {
  const file = join(root, `${name}.wav`);
  execFileSync("espeak-ng", ["-w", file, text]);
  const wav = readFileSync(file);
  return { file, seconds: wav.readUInt32LE(40) / wav.readUInt32LE(28) };
}

function play(env, clip) {
  execFileSync("paplay", ["--device=room", clip.file], { env });
}

/** Onboarded, speech input on with a "downloaded" base model (a sparse file of the catalog size). */
function seed(ctx, ollamaUrl, voice, script) {
  seedSettings(ctx.env, {
    onboardingComplete: true,
    ai: { provider: "ollama", providers: { ollama: { model: "llama3.2:3b", baseUrl: ollamaUrl } } },
    voice: { ttsEnabled: false, sttEngine: "whisper-native", sttDownloadConsent: true, whisperModel: "base.en", ...voice },
  });
  const models = join(ctx.env.XDG_DATA_HOME, "app.mavo.companion", "models", "whisper");
  mkdirSync(models, { recursive: true });
  writeFileSync(join(models, BASE_MODEL.file), "");
  truncateSync(join(models, BASE_MODEL.file), BASE_MODEL.bytes);
  const scriptFile = join(ctx.root, "speech-script.txt");
  writeFileSync(scriptFile, script.join("\n") + "\n");
  ctx.env.MAVO_SPEECH_SCRIPT = scriptFile;
  // The stand-in file is checked like a download: its digest stands in for the published model's.
  ctx.env.MAVO_SPEECH_DIGESTS = `base.en=${createHash("sha256").update(Buffer.alloc(BASE_MODEL.bytes)).digest("hex")}`;
  return () => (existsSync(`${scriptFile}.log`) ? readFileSync(`${scriptFile}.log`, "utf8").split("\n").filter(Boolean) : []);
}

const heardClips = (log) => log().map((line) => Number(line.split("\t")[0])).filter((n) => n !== 16_000);
const userMessages = (env) => storedMessages(env).filter((m) => m.role === "user").map((m) => m.content);

function voiceTest(fn) {
  return async (ctx) => {
    if (!have("pulseaudio") || !have("espeak-ng") || !have("paplay")) {
      console.log("     pulseaudio, paplay or espeak-ng is missing: the voice check is skipped");
      return;
    }
    const pulse = await startPulse(ctx.env);
    const peer = await startOllamaPeer({ reply: "Sunny all day.", delayMs: 5 });
    try {
      await fn(ctx, peer);
    } finally {
      await peer.close();
      pulse.stop();
    }
  };
}

export const tests = {
  "push-to-talk records one utterance and sends what the recognizer heard": voiceTest(async (ctx, peer) => {
    const log = seed(ctx, peer.url, { wakeWord: false }, ["what's the weather like"]);
    const clip = speech(ctx.root, "weather", "what's the weather like today in the city");
    await withApp(ctx, async (d) => {
      const button = (label) => `document.querySelector("button[aria-label='${label}']")`;
      await waitFor(() => d.exec(`return !!${button("Start push-to-talk")}`), { what: "the push-to-talk button", timeout: 15000 });
      await d.exec(`${button("Start push-to-talk")}.click(); return null;`);
      await waitFor(() => d.exec(`return !!${button("Stop recording and send")}`), { what: "recording to start" });
      const started = Date.now();
      play(ctx.env, clip);
      await d.exec(`${button("Stop recording and send")}.click(); return null;`);
      const recorded = (Date.now() - started) / 1000;
      const [samples] = await waitFor(() => heardClips(log).length && heardClips(log), { what: "the clip at the recognizer" });
      // The recognizer's clip: the recording plus 0.1 s of padding on each side.
      const seconds = samples / 16_000 - 0.2;
      assert.ok(seconds >= clip.seconds - 0.3, `clip of ${seconds} s for ${clip.seconds} s of speech`);
      assert.ok(seconds <= recorded + 1.5, `clip of ${seconds} s for a recording of ${recorded} s`);
      await waitFor(() => userMessages(ctx.env).includes("what's the weather like"), { what: "the sent message", timeout: 15000 });
    });
  }),

  "hands-free ignores speech without the wake phrase and takes it with the phrase": voiceTest(async (ctx, peer) => {
    const log = seed(ctx, peer.url, { wakeWord: true, wakePhrase: "Hi Mavo" }, [
      "what's the weather like",
      "hi Mavo what's the weather like",
    ]);
    const plain = speech(ctx.root, "plain", "what's the weather like");
    const called = speech(ctx.root, "called", "hi mavo, what's the weather like");
    await withApp(ctx, async (d) => {
      // Hands-free warms the model with a second of silence, then opens the microphone.
      await waitFor(() => log().some((line) => line.split("\t")[0] === "16000"), { what: "the model warm-up", timeout: 15000 });
      await waitFor(() => d.exec("return document.body.innerText.includes('Say “Hi Mavo”')"), { what: "hands-free listening" });
      await sleep(1000);
      play(ctx.env, plain);
      await waitFor(() => heardClips(log).length === 1, { what: "the first utterance", timeout: 15000 });
      await sleep(1000);
      assert.deepEqual(userMessages(ctx.env), []);
      play(ctx.env, called);
      await waitFor(() => heardClips(log).length === 2, { what: "the second utterance", timeout: 15000 });
      await waitFor(() => userMessages(ctx.env).includes("hi Mavo what's the weather like"), {
        what: "the message with the wake phrase",
        timeout: 15000,
      });
      for (const samples of heardClips(log)) assert.ok(samples < 20 * 16_000, `an utterance of ${samples} samples`);
    });
  }),
};
