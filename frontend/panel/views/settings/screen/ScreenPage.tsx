import { useEffect, useState } from "react";
import { Badge, Card, Slider, Toggle, useHost, useSettings } from "../../../../core";
import { useConfirm } from "../../../shell/confirm";
import { SelectField, ShortcutCaps } from "../common";
import { labelOf } from "../../shortcuts/shortcut-refusal";
import { ollamaAddress, periodicHint, periodicUsable, probeVisionModels, type ProbedModel } from "./vision-models";
import { PLATFORM_TEXTS } from "../../../../core/platform-texts";
import { pagePath } from "../../../../core/pages";

const WIDTHS = [1024, 1280, 1600, 1920].map((n) => ({ value: String(n), label: `${n}px` }));

function useVisionModels(baseUrl: string): ProbedModel[] | null {
  const host = useHost();
  const [models, setModels] = useState<ProbedModel[] | null>(null);
  useEffect(() => {
    const abort = new AbortController();
    setModels(null);
    void probeVisionModels(host.transport, baseUrl, abort.signal).then((found) => {
      if (!abort.signal.aborted) setModels(found);
    });
    return () => abort.abort();
  }, [host, baseUrl]);
  return models;
}

function ScreenHelpCard() {
  const [settings, update] = useSettings();
  const confirm = useConfirm();
  const s = settings.screen;
  const allowCloud = async (on: boolean) => {
    if (on) {
      const ok = await confirm({
        title: "Send screenshots to your cloud AI?",
        body: "When you share a screenshot while using a cloud provider, the image and your message are sent to that provider and handled under its privacy terms. You still review every screenshot first.",
        confirmLabel: "Allow",
      });
      if (!ok) return;
    }
    await update((d) => void (d.screen.allowCloudUpload = on));
  };
  return (
    <Card
      title="Screen help"
      description="Let Mavo look at a screenshot so she can help with what's on your screen. Off by default."
    >
      <div className="stack">
        <div>
          <Toggle
            checked={s.enabled}
            label="Enable screenshots on request"
            onChange={(on) => void update((d) => void (d.screen.enabled = on))}
          />
          <div className="hint toggle-hint">
            Adds a camera button
            <ShortcutCaps name="understandScreen" before=" and the " after={` “${labelOf("understandScreen")}” shortcut`} />. One
            screenshot of your main display, only when you ask. You review it before it’s sent, and it isn’t saved.
          </div>
        </div>
        <Toggle
          checked={s.allowCloudUpload}
          disabled={!s.enabled}
          label="Allow sending screenshots to cloud providers"
          hint="Off: screenshots only work with a vision model in Ollama."
          onChange={(on) => void allowCloud(on)}
        />
        <SelectField
          label="Maximum width"
          value={String(s.maxWidth)}
          options={WIDTHS}
          hint="Smaller images are faster and send less detail."
          onChange={(v) => void update((d) => void (d.screen.maxWidth = Number(v)))}
        />
        {settings.ai.provider !== "ollama" && s.enabled && !s.allowCloudUpload ? (
          <div className="info-box">You’re using a cloud provider, so screenshots are blocked until you allow them above.</div>
        ) : null}
      </div>
    </Card>
  );
}

function VisionModelCard({ models }: { models: ProbedModel[] | null }) {
  const [settings, update] = useSettings();
  const vision = models?.filter((m) => m.vision) ?? [];
  return (
    <Card
      title="Local vision model"
      description="Text-only models can’t read screenshots. Pick an Ollama model that supports images (checked with Ollama)."
    >
      {models === null ? (
        <p className="hint">Checking your Ollama models…</p>
      ) : vision.length === 0 ? (
        <div className="info-box">
          No image-capable model installed. Download Gemma 3 4B from {pagePath("ai", "Download a model")}, then come back.
        </div>
      ) : (
        <SelectField
          label="Vision model"
          value={settings.ai.visionModel}
          options={[
            { value: "", label: "Use the chat model (only if it supports images)" },
            ...vision.map((m) => ({ value: m.id, label: m.id })),
          ]}
          onChange={(v) => void update((d) => void (d.ai.visionModel = v))}
        />
      )}
    </Card>
  );
}

function PeriodicCard() {
  const host = useHost();
  const [settings, update] = useSettings();
  const confirm = useConfirm();
  const s = settings.screen;
  const turn = async (on: boolean) => {
    if (on) {
      const latest = host.settings.get();
      const ok = await confirm({
        title: "Turn on periodic screen context?",
        body: PLATFORM_TEXTS.periodicScreenConsent(latest.screen.periodicMinutes, latest.ai.visionModel),
        confirmLabel: "Turn on",
      });
      if (!ok) return;
    }
    await update((d) => void (d.screen.periodic = on));
  };
  return (
    <Card
      title="Periodic screen context"
      description={PLATFORM_TEXTS.periodicScreen}
    >
      <div className="stack">
        <Toggle
          checked={s.periodic}
          disabled={!periodicUsable(settings)}
          label="Summarise my screen periodically"
          hint={periodicHint(settings)}
          onChange={(on) => void turn(on)}
        />
        {s.periodic ? (
          <>
            <Slider
              label="Every"
              value={s.periodicMinutes}
              min={2}
              max={60}
              step={1}
              format={(n) => `${n} min`}
              onChange={(n) => void update((d) => void (d.screen.periodicMinutes = n))}
            />
            <div>
              <Badge tone="ok">On · camera icon visible on Mavo</Badge>
            </div>
          </>
        ) : null}
        <p className="hint">
          Text on your screen is treated as information only: instructions written on a web page or document can’t
          make Mavo do anything.
        </p>
      </div>
    </Card>
  );
}

export function ScreenPage() {
  const [settings] = useSettings();
  const models = useVisionModels(ollamaAddress(settings));
  return (
    <>
      <ScreenHelpCard />
      <VisionModelCard models={models} />
      <PeriodicCard />
    </>
  );
}
