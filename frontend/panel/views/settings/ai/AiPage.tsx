import { useState } from "react";
import { Badge, Card, Segmented, Slider, useSettings } from "../../../../core";
import { useLastConnection, useListedModels } from "../../../connection-record";
import "../common/settings.css";
import { activeSummary, providerModel } from "./cloud-rules";
import { isInstalled } from "./ollama-rules";
import { CloudProviderSetup } from "./CloudProviderSetup";
import { OllamaSetup } from "./OllamaSetup";

type Mode = "local" | "cloud";

/** Where Mavo's replies come from, and their style. */
export function AiPage() {
  const [settings, update] = useSettings();
  const [mode, setMode] = useState<Mode>(() => (settings.ai.provider === "ollama" ? "local" : "cloud"));
  const reached = useLastConnection(settings.ai.provider);
  // Only Ollama's listing is the whole truth: a cloud model may be typed from the provider's docs.
  const listed = useListedModels("ollama");
  const model = providerModel(settings, settings.ai.provider);
  const missing = settings.ai.provider === "ollama" && model !== "" && listed !== undefined && !isInstalled(model, listed);
  const active = activeSummary(settings, missing);
  return (
    <div className="page">
      <h1 className="page-title">AI &amp; models</h1>
      <Card title="Mavo's AI" description="Choose where Mavo's thinking happens. You can switch any time.">
        <div className="row wrap">
          <Segmented<Mode>
            label="AI mode"
            value={mode}
            options={[
              { value: "local", label: "Local (Ollama)" },
              { value: "cloud", label: "Cloud (your key)" },
            ]}
            onChange={setMode}
          />
          <Badge tone={reached === false && active.hasModel ? "err" : active.ready ? "ok" : "warn"}>{active.text}</Badge>
        </div>
        {mode === "local" && settings.ai.provider !== "ollama" ? (
          <div className="card-footer">
            <button type="button" className="btn primary" onClick={() => void update((s) => void (s.ai.provider = "ollama"))}>
              Switch Mavo to local AI
            </button>
          </div>
        ) : null}
      </Card>
      {mode === "local" ? <OllamaSetup /> : <CloudProviderSetup />}
      <Card title="Reply style">
        <Slider
          label="Creativity"
          value={settings.ai.temperature}
          min={0}
          max={1.5}
          step={0.05}
          format={(v) => v.toFixed(2)}
          ends={["Focused", "Inventive"]}
          onChange={(v) => void update((s) => void (s.ai.temperature = v))}
        />
        <Slider
          label="Longest reply"
          value={settings.ai.maxReplyTokens}
          min={100}
          max={2000}
          step={50}
          format={(v) => `${v} tokens`}
          onChange={(v) => void update((s) => void (s.ai.maxReplyTokens = v))}
        />
      </Card>
    </div>
  );
}
