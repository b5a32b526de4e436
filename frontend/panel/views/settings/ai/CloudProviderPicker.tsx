import { Card } from "../../../../core";
import { CLOUD_PROVIDERS } from "./cloud-rules";
import { PLATFORM_TEXTS } from "../../../../core/platform-texts";

/** The cloud providers as a radio group, and the chosen one's cost note. */
export function CloudProviderPicker({ selected, costNote, onSelect }: { selected: string; costNote?: string; onSelect(id: string): void }) {
  return (
    <Card
      title="Cloud provider"
      description={PLATFORM_TEXTS.cloudProviders}
    >
      <div className="row wrap" role="radiogroup" aria-label="Provider">
        {CLOUD_PROVIDERS.map((p) => (
          <button
            key={p.id}
            type="button"
            role="radio"
            aria-checked={p.id === selected}
            className={p.id === selected ? "btn primary" : "btn"}
            onClick={() => onSelect(p.id)}
          >
            {p.label}
          </button>
        ))}
      </div>
      {costNote ? <p className="hint">{costNote}</p> : null}
    </Card>
  );
}
