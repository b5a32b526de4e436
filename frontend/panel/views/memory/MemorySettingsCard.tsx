import { Card, Slider, Toggle, useSettings } from "../../../core";
import { memoryDescription } from "./memory-rules";

export function MemorySettingsCard() {
  const [settings, update] = useSettings();
  const m = settings.memory;
  return (
    <Card
      title="Memory"
      description={memoryDescription(settings)}
    >
      <div className="stack">
        <Toggle
          checked={m.enabled}
          label="Use memories in conversations"
          hint="Off: nothing is saved or recalled, and Mavo will tell you memory is off."
          onChange={(on) => void update((s) => void (s.memory.enabled = on))}
        />
        <Toggle
          checked={m.autoLearn}
          label="Learn from our conversations"
          hint="When you mention something about yourself (name, studies, work, likes, projects), Mavo's local model notes it. You'll see “📝 Noted” and can keep or delete each one below. Never secrets; never sent to a cloud provider."
          onChange={(on) => void update((s) => void (s.memory.autoLearn = on))}
        />
        <Toggle
          checked={m.saveConversations}
          label="Save conversation history"
          hint="Needed for recaps (“what did we discuss yesterday?”). Summaries are made by your local model only."
          onChange={(on) => void update((s) => void (s.memory.saveConversations = on))}
        />
        <Slider
          label="Keep conversations for"
          value={m.retentionDays}
          min={0}
          max={365}
          step={1}
          format={(n) => (n === 0 ? "Forever" : `${n} days`)}
          onChange={(n) => void update((s) => void (s.memory.retentionDays = n))}
        />
        <Slider
          label="Memories per reply (max)"
          value={m.maxMemoriesInPrompt}
          min={2}
          max={20}
          step={1}
          onChange={(n) => void update((s) => void (s.memory.maxMemoriesInPrompt = n))}
        />
      </div>
    </Card>
  );
}
