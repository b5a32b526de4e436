// Every text a user reads that names a piece of this system: where keys are
// kept, whose voices speak, which input device listens, what shows a reminder,
// and the machine itself (a computer, never a PC). These are the Linux words;
// another platform differs in this file only.
import { pagePath } from "./pages";

export const PLATFORM_TEXTS = {
  /** The About page's row that holds the system's name. */
  systemRow: "System",
  /** An empty host: a key saved before its host was kept beside it, in a keyring still locked. */
  keySaved: (host: string) =>
    host
      ? `Saved in the system keyring · only sent to ${host}`
      : "Saved in the system keyring · unlock the keyring to see which host it is sent to",
  keyDeleted: "It is deleted from the system keyring.",
  /** How the host begins the keyring's own description of a failure. */
  keyringFailure: "System keyring error: ",
  /** In place of that description where a key's status is shown; the description goes to diagnostics. */
  noKeyringAnswered:
    "No keyring service answered. Start or unlock your desktop's keyring (such as GNOME Keyring or KWallet), then check again.",
  searchKeyDeleted: (service: string) =>
    `The key is deleted from the system keyring. ${service} can't be searched until you add a key again.`,

  spokenReplies: "Mavo reads replies aloud with the system's espeak-ng voices. Captions show what she says.",
  inAppPlayerHint:
    "Mavo prepares the next sentence while she says this one, and plays her voice inside the app so talking over her works reliably. The system's espeak-ng voices, on this computer.",
  viewSpeechPlayer: "Web view speech (older)",
  viewSpeechPlayerHint:
    "The older player: the web view's own speech says one sentence at a time and the microphone can hear her, so she may pause herself. Use if the in-app player has trouble.",
  noVoices: "No voices found. Install espeak-ng and its voices (the espeak-ng-data package), then open this page again.",
  voicesHint: "Local voices run on this computer and work offline; “online” voices send the text to their provider.",
  /** A chosen voice that is not there any more, and the one speaking instead. */
  missingVoice: (wanted: string, chosen: string | undefined) =>
    `The voice “${wanted}” isn't installed on this system, so Mavo is using ${chosen ?? "espeak-ng's default voice"}.`,

  defaultMicrophone: "System default",
  microphoneHint:
    "Used for push-to-talk and the wake phrase. If it is unplugged, the input device chosen in the system's sound settings is used.",
  speechInputNote: "English only in this version. If Mavo hears nothing, check the input device and its level in the system's sound settings.",
  microphoneBlocked:
    "Microphone access is blocked. Allow it in the system's privacy settings, and check the input device in the sound settings.",

  remindersPermission: "Create reminders that show a desktop notification.",
  /** Follows "Press Start Ollama, " where Ollama is installed but not running. */
  startOllamaYourself: "or run “ollama serve” in a terminal",
  systemAppCategory: "system app",
  privateAppExample: "App file name, e.g. signal-desktop or whatsapp",

  // Where things are kept.
  historyStored: `Stored only on this computer. Older conversations are removed by your retention setting in ${pagePath("memory")}.`,
  actionHistoryStored: "Everything Mavo asked to do, and what happened. Stored only on this computer.",
  searchHistoryDeleted: "Your saved search queries are deleted from this computer.",
  deleteEverything:
    `Conversations, summaries, memories, projects, tasks, reminders, screen summaries and the action log will be permanently deleted. Settings stay, and API keys stay in the system keyring (remove them in ${pagePath("ai")} and ${pagePath("search")}).`,
  diagnosticsStay: "Stays on this computer. Copy it into a bug report if you need help; API keys are never included.",
  /** The About page's card of the machine's facts. */
  machineCard: "This computer",
  /** Leads with the toolkit the desktop shell is built on. */
  credits:
    "Built with GTK and WebKitGTK for the desktop shell, React and three.js; Ollama for local AI; whisper.cpp, transformers.js with onnxruntime-web and OpenAI's Whisper models for speech recognition. Mavo is not affiliated with any AI provider.",

  // Where the AI runs.
  cloudProviders: "Your messages go directly from this computer to the provider you choose, billed to your own account.",
  /** `example`: an address of a local server. */
  customEndpointHint: (example: string) =>
    `The base address must serve /chat/completions, for example ${example} for LM Studio. An https service works too; plain http is allowed only on this computer.`,
  /** A model server the user runs on this machine, named by its address ("127.0.0.1:1234"). */
  localModelServer: (address: string) => `the model server at ${address} on this computer`,
  ollama: "Runs models on this computer. Nothing you say leaves it.",
  /** Followed by the steps to install it. */
  ollamaNotInstalled: "Ollama isn't installed on this computer yet. It's free and takes about two minutes:",
  ollamaAddressHint: "Leave as is unless you changed OLLAMA_HOST. Must be on this computer.",
  ollamaModels: "Installed in Ollama on this computer. Pick the one Mavo should use.",
  /** Followed by the recommended model. */
  ollamaNoModels: "No models yet. One click gets you the best fit for this computer:",
  recommendedModel: "Recommended for this computer",
  modelCatalog: "Starting points for everyday computers.",
  /** Whole GB; the graphics memory only where a GPU has its own. */
  machineMemory: (ramGB: string, vramGB?: string) =>
    `This computer has ${ramGB} GB RAM${vramGB === undefined ? "" : ` and a GPU with ${vramGB} GB VRAM`}.`,
  lowMemory: "Low-memory computers",

  // The setup guide.
  guideStoredLocally: "Your conversations and memories are stored only on this computer.",
  guideLocalChoice: "On this computer (Ollama)",
  guideCloudChoice:
    "OpenAI, Claude, Gemini or a compatible service. Fast on any computer; messages go to that provider and usage is billed to you.",
  guideSaveHistory: "Save conversation history on this computer",

  // Listening.
  wakePhraseHint: "A greeting plus a name. The name (last word) is what Mavo listens for, on this computer.",
  nativeEngine: "On this computer — fast native Whisper (recommended)",
  browserEngine: "On this computer — browser engine (slower)",
  nativeEngineHint: "whisper.cpp inside Mavo on your CPU: about half a second per sentence. Audio never leaves this computer.",
  browserEngineHint:
    "The older in-app engine: works everywhere but takes several seconds per sentence. Audio never leaves this computer.",
  /** `phrase`: the wake phrase as set. */
  cloudEngineHint: (phrase: string) =>
    `OpenAI transcribes push-to-talk and your conversation after “${phrase}” (marked ☁). Wake-word listening stays on this computer.`,
  nativeModelNote: "Most accurate, a larger download (recommended)",
  wakeHint: (phrase: string) =>
    `Say “${phrase}” to start talking; for a little while after she answers you can keep talking without her name. The microphone stays open while this is on and a badge on Mavo shows it. Listening for her name always happens on this computer; nothing is recorded.`,
  /** `checked`: the download is checked against a pinned hash. */
  speechModelDownload: (name: string, sizeMB: number | string, checked?: boolean) =>
    `Whisper ${name} (~${sizeMB} MB) downloads once from Hugging Face${checked ? " and is checked against a pinned hash" : ""}. After that, speech is transcribed on your computer; audio isn't uploaded or stored.`,
  cloudSpeechWakeLocal: (phrase: string) =>
    `Listening for “${phrase}” still happens only on this computer, so other speech near your laptop is never uploaded.`,
  wakeConsent:
    "Mavo will listen for her name while this is on. Speech is checked on your computer only when someone speaks, never stored. You can turn it off any time here.",

  // What Mavo sees.
  awarenessSentNowhere:
    "She does not see what’s inside windows, your keystrokes, clipboard or files. Nothing is sent anywhere unless you chat with an AI that isn’t on this computer (a cloud AI, or a model server on another computer), in which case the app name/title is included in that message.",
  periodicScreen:
    "Optional. Every few minutes, Mavo takes one screenshot, asks your vision model in Ollama on this computer for a 2–3 sentence summary, and throws the image away. Only the summary is kept, for up to 2 hours.",
  periodicScreenConsent: (minutes: number | string, visionModel: string) =>
    `Every ${minutes} minutes Mavo will capture your main screen and summarise it with ${visionModel} on this computer. Private apps, full-screen games/videos and the lock screen are skipped. A camera icon on Mavo shows while this is on.`,
  periodicScreenLocal: "Runs only with Ollama on this computer: never with a cloud provider or an Ollama on another computer.",
  screenRemoteOllama:
    "Screen descriptions use only an Ollama on this computer; the configured Ollama address is another machine.",
  screenshotToOllama: "Sent only to Ollama on this computer with your next message. Needs a vision model (e.g. Gemma 3 4B).",
} as const;
