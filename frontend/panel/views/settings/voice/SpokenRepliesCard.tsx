import { useEffect, useState } from "react";
import { Card, Field, Slider, Toggle, useHost, useSettings } from "../../../../core";
import type { EngineVoice } from "../../../../core/tts";
import { SelectField } from "../common";
import { useVoiceRouter } from "./use-voice-router";
import { groupVoices, PREVIEW_TEXT, voiceLabel } from "./voice-list";
import { PLATFORM_TEXTS } from "../../../../core/platform-texts";

export const TTS_PLAYER_HINTS: Readonly<Record<string, string>> = {
  system: PLATFORM_TEXTS.inAppPlayerHint,
  webspeech: PLATFORM_TEXTS.viewSpeechPlayerHint,
  off: "Replies are shown as text only.",
};

const CHUNKING = [
  { value: "sentence", label: "After each sentence (natural)" },
  { value: "phrase", label: "After each phrase (faster)" },
];

export function SpokenRepliesCard() {
  const host = useHost();
  const [settings, update] = useSettings();
  const v = settings.voice;
  const [voices, setVoices] = useState<EngineVoice[]>([]);
  const [error, setError] = useState<string | null>(null);
  const router = useVoiceRouter(host);

  // The router reads the player from the live settings; a change of it lists again.
  useEffect(() => {
    let current = true;
    router.listVoices().then(
      (list) => current && setVoices(list),
      (failure: unknown) => {
        console.error("Voices unavailable", failure);
        if (current) setVoices([]);
      },
    );
    return () => {
      current = false;
    };
  }, [router, v.ttsEngine]);

  const players = host.voices
    ? [
        { value: "system", label: "In-app, prepares ahead (recommended)" },
        { value: "webspeech", label: PLATFORM_TEXTS.viewSpeechPlayer },
        { value: "off", label: "Text only" },
      ]
    : [
        { value: "system", label: "Browser speech" },
        { value: "off", label: "Text only" },
      ];
  const { english, other } = groupVoices(voices);
  const play = () => {
    setError(null);
    const latest = host.settings.get().voice;
    router.stop();
    void router.speak(PREVIEW_TEXT, {
      voiceId: latest.voiceName || undefined,
      rate: latest.rate,
      pitch: latest.pitch,
      onError: (message) => setError(message),
    });
  };

  return (
    <Card
      title="Spoken replies"
      description={PLATFORM_TEXTS.spokenReplies}
    >
      <div className="stack">
        <Toggle
          checked={v.ttsEnabled}
          label="Speak replies"
          hint="You can always stop her mid-sentence from the toolbar."
          onChange={(on) => void update((s) => void (s.voice.ttsEnabled = on))}
        />
        <SelectField
          label="Player"
          value={v.ttsEngine}
          options={players}
          hint={TTS_PLAYER_HINTS[v.ttsEngine]}
          onChange={(value) => void update((s) => void (s.voice.ttsEngine = value))}
        />
        <Toggle
          checked={v.captions}
          label="Captions"
          hint="Show the sentence being spoken in the bubble."
          onChange={(on) => void update((s) => void (s.voice.captions = on))}
        />
        <Field
          label="Voice"
          hint={
            voices.length === 0
              ? PLATFORM_TEXTS.noVoices
              : PLATFORM_TEXTS.voicesHint
          }
        >
          {(id) => (
            <select
              id={id}
              className="select"
              value={v.voiceName}
              onChange={(event) => {
                const name = event.target.value;
                void update((s) => void (s.voice.voiceName = name));
              }}
            >
              <option value="">Mavo's voice (female, automatic)</option>
              {english.length > 0 ? (
                <optgroup label="English">
                  {english.map((voice) => (
                    <option key={voice.id} value={voice.id}>
                      {voiceLabel(voice)}
                    </option>
                  ))}
                </optgroup>
              ) : null}
              {other.length > 0 ? (
                <optgroup label="Other languages">
                  {other.map((voice) => (
                    <option key={voice.id} value={voice.id}>
                      {voiceLabel(voice)}
                    </option>
                  ))}
                </optgroup>
              ) : null}
            </select>
          )}
        </Field>
        <SelectField
          label="Start speaking"
          value={v.speechChunking}
          options={CHUNKING}
          hint="Mavo speaks while the answer is still being written either way. Phrases start sooner but can sound choppier."
          onChange={(value) => void update((s) => void (s.voice.speechChunking = value))}
        />
        <Toggle
          checked={v.emotionalVoice}
          label="Emotional voice"
          hint="Mavo's speed and pitch shift slightly with how she feels — brighter when happy, softer when being supportive."
          onChange={(on) => void update((s) => void (s.voice.emotionalVoice = on))}
        />
        <Slider
          label="Speed"
          value={v.rate}
          min={0.6}
          max={1.6}
          step={0.05}
          format={(n) => `${n.toFixed(2)}×`}
          onChange={(n) => void update((s) => void (s.voice.rate = n))}
        />
        <Slider
          label="Pitch"
          value={v.pitch}
          min={0.6}
          max={1.6}
          step={0.05}
          format={(n) => n.toFixed(2)}
          onChange={(n) => void update((s) => void (s.voice.pitch = n))}
        />
        <div className="settings-row">
          <button type="button" className="btn" onClick={play}>
            Preview voice
          </button>
          <button type="button" className="btn" onClick={() => router.stop()}>
            Stop
          </button>
        </div>
        {error ? (
          <div className="error-box" role="alert">
            {error}
          </div>
        ) : null}
      </div>
    </Card>
  );
}
