// The spoken reply end to end: the real app speaks through the host's voices
// into a PulseAudio null sink that this test starts; the sink's monitor is
// recorded. Speech must start while the reply is still streaming, sentence by
// sentence, and fall silent after "Stop speaking".
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { openQuickInput, storedMessages, typeMessage } from "./companion.e2e.mjs";
import { seedSettings, sleep, waitFor, withApp } from "./webdriver.mjs";

const RATE = 16000;
const SINK = "mavo_test";

function have(program) {
  try {
    execFileSync("sh", ["-c", `command -v ${program}`], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}

/** A private sound server with one null sink; nothing reaches real hardware. */
async function startSoundServer(env) {
  const dir = join(env.XDG_RUNTIME_DIR, "pulse-test");
  mkdirSync(dir, { recursive: true });
  const socket = join(dir, "native");
  const daemon = spawn(
    "pulseaudio",
    ["-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "-F", "/dev/null",
      `--load=module-null-sink sink_name=${SINK}`, `--load=module-native-protocol-unix socket=${socket} auth-anonymous=1`],
    { env, stdio: "ignore" },
  );
  const soundEnv = { ...env, PULSE_SERVER: `unix:${socket}`, PULSE_SINK: SINK };
  await waitFor(
    () => {
      try {
        execFileSync("pactl", ["info"], { env: soundEnv, stdio: "ignore" });
        return true;
      } catch {
        return false;
      }
    },
    { what: "the sound server", timeout: 10000 },
  );
  return { env: soundEnv, stop: () => daemon.kill() };
}

/** Records the sink's monitor; each chunk's loudness is kept with the time it arrived. */
function record(env) {
  const chunks = [];
  const parec = spawn(
    "parec",
    ["-d", `${SINK}.monitor`, "--format=s16le", `--rate=${RATE}`, "--channels=1", "--raw", "--latency-msec=20"],
    { env, stdio: ["ignore", "pipe", "ignore"] },
  );
  let rest = Buffer.alloc(0);
  parec.stdout.on("data", (data) => {
    const at = Date.now();
    const bytes = Buffer.concat([rest, data]);
    const even = bytes.length - (bytes.length % 2);
    rest = bytes.subarray(even);
    let peak = 0;
    for (let i = 0; i < even; i += 2) peak = Math.max(peak, Math.abs(bytes.readInt16LE(i)));
    chunks.push({ at, peak, samples: even / 2 });
  });
  const loud = (chunk) => chunk.peak > 1500;
  return {
    firstSoundAfter: (from) => chunks.find((c) => c.at >= from && loud(c))?.at ?? null,
    soundBetween: (from, to) => chunks.some((c) => c.at >= from && c.at <= to && loud(c)),
    heardSamples: () => chunks.reduce((n, c) => n + c.samples, 0),
    stop: () => parec.kill(),
  };
}

/**
 * An Ollama stand-in that streams each reply word by word, at a set pace. A reply with
 * `hold` stops after the text `holdAfter` until hold() resolves, then streams the rest.
 */
async function startPacedOllama(replies) {
  const streams = [];
  const server = createServer((req, res) => {
    let body = "";
    req.on("data", (d) => (body += d));
    req.on("end", async () => {
      if (req.url === "/api/version") return res.end(JSON.stringify({ version: "0.9.0" }));
      if (req.url === "/api/tags") return res.end(JSON.stringify({ models: [{ name: "llama3.2:3b" }] }));
      if (req.url !== "/api/chat") return res.writeHead(404).end();
      const { reply, wordMs, holdAfter, hold } = replies[Math.min(streams.length, replies.length - 1)];
      const stream = { startedAt: Date.now(), endedAt: null };
      streams.push(stream);
      res.writeHead(200, { "Content-Type": "application/x-ndjson" });
      let sent = "";
      for (const word of reply.split(/(?<= )/)) {
        res.write(JSON.stringify({ model: "llama3.2:3b", message: { role: "assistant", content: word }, done: false }) + "\n");
        sent += word;
        if (hold && sent.trimEnd() === holdAfter) await hold();
        await sleep(wordMs);
      }
      stream.endedAt = Date.now();
      res.end(JSON.stringify({ model: "llama3.2:3b", message: { role: "assistant", content: "" }, done: true }) + "\n");
    });
  });
  await new Promise((r) => server.listen(11434, "127.0.0.1", r));
  return { url: "http://127.0.0.1:11434", streams, close: () => new Promise((r) => server.close(r)) };
}

const FIRST_SENTENCE = "Good morning to you.";
const FIRST =
  `${FIRST_SENTENCE} ` +
  "The weather looks fine today and the sun is out, so the park should be lovely. " +
  "Enjoy your walk in the park.";
const STORY =
  "Here is a longer story for you. Once upon a time there was a small robot who loved to read books. " +
  "Every night it read a new chapter to the moon. The moon listened quietly and never once fell asleep. " +
  "In the morning the robot told the birds everything it had read. ";

const bubble = (d) => d.exec("return document.querySelector('[data-testid=bubble-text] .bubble-text')?.textContent ?? ''");
const speaking = (d) => d.exec("return !!document.querySelector(\"button[aria-label='Stop speaking']\")");

/** pulseaudio and parec are there to hear her; without them the check says so and passes. */
function haveSound() {
  if (have("pulseaudio") && have("parec")) return true;
  console.log("     pulseaudio or parec is missing: the speech check is skipped");
  return false;
}

/** Settings of an onboarded user on the paced stand-in, speaking her replies with captions. */
function seedSpeaking(env, ollamaUrl) {
  seedSettings(env, {
    onboardingComplete: true,
    ai: { provider: "ollama", providers: { ollama: { model: "llama3.2:3b", baseUrl: ollamaUrl } } },
    voice: { ttsEnabled: true, captions: true },
  });
}

/** Opens the quick input, then waits until she is quiet, so that what is heard next answers the message. */
async function quickInputInQuiet(d, recording) {
  const input = await openQuickInput(d);
  // The click that opened the input may have the companion greet: let that end first.
  await sleep(1500);
  await waitFor(async () => !(await speaking(d)) && !recording.soundBetween(Date.now() - 1000, Date.now()), {
    what: "quiet before the message",
    timeout: 20000,
  });
  return input;
}

export const tests = {
  async "a reply is spoken sentence by sentence while it streams, and stops on request"(ctx) {
    if (!haveSound()) return;
    const sound = await startSoundServer(ctx.env);
    const recording = record(sound.env);
    const captions = new Set();
    // The first reply holds just after its first sentence until that sentence is heard (however long
    // a loaded machine takes): speech that waited for the whole reply is never heard before its
    // end. The story streams at once and is then cut off while it is being spoken; told over,
    // it would go on for minutes, far past any wait below.
    const peer = await startPacedOllama([
      {
        reply: FIRST,
        wordMs: 250,
        // A sentence is known to have ended once the next one begins.
        holdAfter: `${FIRST_SENTENCE} The`,
        hold: () =>
          waitFor(() => captions.has(FIRST_SENTENCE) && recording.firstSoundAfter(peer.streams[0].startedAt), {
            what: "the first sentence to be heard while the reply streams",
          }).catch(() => undefined),
      },
      { reply: STORY.repeat(6), wordMs: 20 },
    ]);
    try {
      seedSpeaking(ctx.env, peer.url);
      await withApp({ ...ctx, env: sound.env }, async (d) => {
        const input = await quickInputInQuiet(d, recording);
        await typeMessage(d, input, "Good morning");
        await waitFor(
          async () => {
            if (await speaking(d)) captions.add(await bubble(d));
            const stream = peer.streams[0];
            return stream?.endedAt && recording.firstSoundAfter(stream.startedAt) && !(await speaking(d));
          },
          { what: "the first reply to be spoken to its end", timeout: 40000, interval: 40 },
        );
        const stream = peer.streams[0];
        const heard = recording.firstSoundAfter(stream.startedAt);
        console.log(`     speech began ${heard - stream.startedAt} ms into a stream of ${stream.endedAt - stream.startedAt} ms`);
        assert.ok(heard < stream.endedAt, `speech began ${heard - stream.startedAt} ms into a stream of ${stream.endedAt - stream.startedAt} ms`);
        for (const sentence of [FIRST_SENTENCE, "Enjoy your walk in the park."])
          assert.ok(captions.has(sentence), `"${sentence}" was spoken on its own (${[...captions].join(" | ")})`);

        // Sending may have closed the quick input; open it again when it is gone.
        const open = await d.exec("return !!document.querySelector(\"input[aria-label='Message Mavo']\")");
        const again = open
          ? Object.values(await d.cmd("POST", "/element", { using: "css selector", value: "input[aria-label='Message Mavo']" }))[0]
          : await openQuickInput(d);
        await typeMessage(d, again, "Tell me a story");
        await waitFor(() => peer.streams[1]?.endedAt && speaking(d), { what: "the story to stream", timeout: 40000 });
        const playing = Date.now();
        await waitFor(() => recording.soundBetween(playing, Date.now()), { what: "the story to be heard", timeout: 10000 });
        await d.exec("document.querySelector(\"button[aria-label='Stop speaking']\").click(); return null;");
        // What was already on its way to the sink may still play; then nothing more. (Told on, the
        // story leaves no pause this long before the wait's bound.)
        await waitFor(() => !recording.soundBetween(Date.now() - 3000, Date.now()), { what: "silence after Stop speaking" });
        const quiet = Date.now();
        await sleep(2500);
        assert.ok(!recording.soundBetween(quiet, Date.now()), "the story went on after Stop speaking");
        assert.ok(recording.heardSamples() > RATE * 2, "the monitor was recorded throughout");
      });
    } finally {
      recording.stop();
      await peer.close();
      sound.stop();
    }
  },

  ...Object.fromEntries(
    Object.entries({ "Stop speaking": "Stop speaking", "Mute Mavo": "Mute Mavo" }).map(([name, button]) => [
      `"${name}" silences a long reply still streaming at once, and she stays silent`,
      (ctx) => silencedMidReply(ctx, button),
    ]),
  ),
};

// A reply of some 30 sentences that streams for well over ten seconds: the
// button is pressed once she is heard, while later sentences still arrive.
async function silencedMidReply(ctx, button) {
  if (!haveSound()) return;
  const sound = await startSoundServer(ctx.env);
  const recording = record(sound.env);
  const peer = await startPacedOllama([{ reply: STORY.repeat(8), wordMs: 45 }]);
  try {
    seedSpeaking(ctx.env, peer.url);
    await withApp({ ...ctx, env: sound.env }, async (d) => {
      const input = await quickInputInQuiet(d, recording);
      await typeMessage(d, input, "Tell me a long story");
      await waitFor(() => peer.streams[0] && recording.firstSoundAfter(peer.streams[0].startedAt), {
        what: "the story to be heard",
        timeout: 40000,
      });
      assert.equal(peer.streams[0].endedAt, null, "the story was still streaming when the button was pressed");
      await d.exec(`document.querySelector("button[aria-label='${button}']").click(); return null;`);
      const pressed = Date.now();
      // Audio already on its way to the sink may play out; from 2 s on, nothing, while the rest
      // of the reply streams in and after it has ended.
      await waitFor(() => peer.streams[0].endedAt, { what: "the story's stream to end", timeout: 60000 });
      await sleep(3000);
      assert.ok(
        !recording.soundBetween(pressed + 2000, Date.now()),
        `she was heard after "${button}" (at ${recording.firstSoundAfter(pressed + 2000) - pressed} ms)`,
      );
      assert.ok(!(await speaking(d)), "the toolbar still offers Stop speaking");
      const reply = await waitFor(() => storedMessages(ctx.env).find((m) => m.role === "assistant")?.content, {
        what: "the reply stored",
      });
      assert.ok(reply.startsWith("Here is a longer story for you."), "the reply's text is kept whole");
      if (button === "Mute Mavo") {
        await waitFor(() => d.exec("return !!document.querySelector(\"button[aria-label='Unmute Mavo']\")"), { what: "Unmute Mavo offered" });
      }
    });
  } finally {
    recording.stop();
    await peer.close();
    sound.stop();
  }
}
