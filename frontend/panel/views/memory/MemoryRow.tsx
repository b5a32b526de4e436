import { useEffect, useRef } from "react";
import { Badge, type MemoryItem, type MemoryPatch, type Project } from "../../../core";
import { MEMORY_CATEGORIES } from "./categories";
import { categoryLabel, memoryDetails } from "./memory-rules";

export interface MemoryRowProps {
  memory: MemoryItem;
  projects: readonly Project[];
  /** Applies a change; false when the repository refused it (the card says why). */
  change(patch: MemoryPatch | string): Promise<boolean>;
  remove(): void;
  /** The edit text while this memory is being edited. */
  editing: string | null;
  setEditing(text: string | null): void;
}

export function MemoryRow({ memory, projects, change, remove, editing, setEditing }: MemoryRowProps) {
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (editing !== null) input.current?.focus();
  }, [editing !== null]);
  const save = () => {
    if (editing === null) return;
    // A refused edit (an empty text) leaves the field open.
    void change(editing).then((applied) => applied && setEditing(null));
  };
  return (
    <tr>
      <td className="grow-cell">
        {editing !== null ? (
          <input
            ref={input}
            className="input"
            aria-label="Edit memory"
            maxLength={500}
            value={editing}
            onChange={(event) => setEditing(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter") save();
            }}
          />
        ) : (
          <>
            <div className="memory-text">{memory.content}</div>
            <div className="hint memory-meta">
              <Badge tone="neutral">{categoryLabel(memory.category)}</Badge>{" "}
              {!memory.userConfirmed ? <Badge tone="warn">learned · review</Badge> : null}
              {memoryDetails(memory, projects)}
            </div>
          </>
        )}
      </td>
      <td className="actions-cell">
        <div className="row">
          {editing !== null ? (
            <button type="button" className="btn small primary" onClick={save}>
              Save
            </button>
          ) : (
            <>
              {!memory.userConfirmed ? (
                <button
                  type="button"
                  className="btn small primary"
                  title="Keep this learned memory"
                  onClick={() => void change({ userConfirmed: true })}
                >
                  Keep
                </button>
              ) : null}
              <button type="button" className="btn small" onClick={() => setEditing(memory.content)}>
                Edit
              </button>
            </>
          )}
          <select
            className="select compact"
            aria-label="Change category"
            value={memory.category}
            onChange={(event) => void change({ category: event.target.value })}
          >
            {MEMORY_CATEGORIES.some((c) => c.id === memory.category) ? null : (
              <option value={memory.category}>{memory.category}</option>
            )}
            {MEMORY_CATEGORIES.map((c) => (
              <option key={c.id} value={c.id}>
                {c.label}
              </option>
            ))}
          </select>
          <button type="button" className="btn small danger" onClick={remove}>
            Delete
          </button>
        </div>
      </td>
    </tr>
  );
}
