import { useState } from "react";
import type { MessageSource } from "../../../core";
import { webAddress } from "../../safe-url";

export interface SourcesListProps {
  sources: readonly MessageSource[];
  query?: string | null;
  open(urls: string[]): void;
  openSearch(query: string): void;
}

const clock = (ms: number) =>
  new Date(ms).toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit", hour12: false });

function sourceHint(source: MessageSource, anyCited: boolean): string {
  let hint = ` ${source.domain}`;
  if (source.publishedAt) hint += ` · ${source.publishedAt}`;
  hint += ` · retrieved ${clock(source.retrievedAt)}`;
  if (source.snippetOnly) hint += " · snippet only";
  if (anyCited && !source.cited) hint += " · not cited";
  return hint;
}

/** The web sources of one reply; the cited ones start selected. */
export function SourcesList({ sources, query, open, openSearch }: SourcesListProps) {
  const [selected, setSelected] = useState<ReadonlySet<number>>(
    () => new Set(sources.filter((s) => s.cited).map((s) => s.n)),
  );
  if (sources.length === 0 && !query) return null;
  const anyCited = sources.some((s) => s.cited);
  const toggle = (n: number, on: boolean) =>
    setSelected((current) => {
      const next = new Set(current);
      if (on) next.add(n);
      else next.delete(n);
      return next;
    });
  const chosen = sources.filter((s) => selected.has(s.n));
  return (
    <div className="sources" aria-label="Sources">
      {sources.map((source) => {
        const address = webAddress(source.url);
        return (
          <div key={source.n} className={source.cited ? "source cited" : "source"}>
            <input
              type="checkbox"
              aria-label={`Select source ${source.n}`}
              checked={selected.has(source.n)}
              onChange={(event) => toggle(source.n, event.target.checked)}
            />
            <span className="source-n">[{source.n}]</span>
            <span className="source-body">
              {address ? (
                <a
                  href={address}
                  title={address}
                  onClick={(event) => {
                    event.preventDefault();
                    open([address]);
                  }}
                >
                  {source.title || address}
                </a>
              ) : (
                <span title={source.url}>{source.title || source.url}</span>
              )}
              <span className="hint">{sourceHint(source, anyCited)}</span>
            </span>
          </div>
        );
      })}
      <div className="row wrap sources-actions">
        {sources.length > 0 ? (
          <button
            type="button"
            className="btn small"
            disabled={chosen.length === 0}
            onClick={() => open(chosen.flatMap((s) => webAddress(s.url) ?? []))}
          >
            Open selected ({selected.size})
          </button>
        ) : null}
        {query ? (
          <button type="button" className="btn small" onClick={() => openSearch(query)}>
            Open Google results
          </button>
        ) : null}
      </div>
    </div>
  );
}
