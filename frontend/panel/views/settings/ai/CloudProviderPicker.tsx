import { Card } from "../../../../core";
import { CLOUD_PROVIDERS } from "./cloud-rules";

/** The cloud providers as a radio group, and the chosen one's cost note. */
export function CloudProviderPicker({ selected, costNote, onSelect }: { selected: string; costNote?: string; onSelect(id: string): void }) {
  return (
    <Card
      title="Cloud provider"
      description="Your messages go directly from this computer to the provider you choose, billed to your own account."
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
