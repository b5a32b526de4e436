// Every text a user reads that names a piece of this system: where keys are
// kept, whose voices speak, which input device listens, what shows a reminder.
// These are the Linux words; another platform differs in this file only.

export const PLATFORM_TEXTS = {
  /** The About page's row that holds the system's name. */
  systemRow: "System",
  /** An empty host: a key saved before its host was kept beside it, in a keyring still locked. */
  keySaved: (host: string) =>
    host
      ? `Saved in the system keyring · only sent to ${host}`
      : "Saved in the system keyring · unlock the keyring to see which host it is sent to",
  keyDeleted: "It is deleted from the system keyring.",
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
} as const;
