import { useState, type FormEvent } from "react";
import {
  Card,
  describeSave,
  saveExplicitMemory,
  Segmented,
  type MemoryItem,
  type MemoryPatch,
  type Project,
} from "../../../core";
import { useRepository } from "../../shell/repository";
import { StatusLine } from "../settings/common/StatusBadge";
import { counted } from "../../format";
import { Pager } from "../Pager";
import { ReadFailed } from "../ReadFailed";
import { useDataChange } from "../use-data-change";
import type { PagedList } from "../use-paged-list";
import { MEMORY_CATEGORIES } from "./categories";
import { MemoryRow } from "./MemoryRow";

/** Rows a page shows: thousands of memories stay a short page. */
export const MEMORY_PAGE = 50;

export interface SavedMemoriesCardProps {
  /** The page of memories shown, with how many there are. */
  memories: PagedList<MemoryItem>;
  projects: readonly Project[];
  /** The search field's text. */
  typed: string;
  onType(text: string): void;
  /** The words the list is read for: the field's, trimmed, once typing paused. */
  search: string;
  filter: string;
  onFilter(filter: string): void;
}

const FILTERS = [{ value: "all", label: "All" }, ...MEMORY_CATEGORIES.map((c) => ({ value: c.id, label: c.label }))];

function countLine(total: number, searching: boolean, category: string): string {
  if (searching) return `${counted(total, "memory matches", "memories match")}, best first.`;
  const what = category === "all" ? "" : ` in ${MEMORY_CATEGORIES.find((c) => c.id === category)?.label ?? category}`;
  return `${counted(total, "memory", "memories")}${what}, newest change first.`;
}

export function SavedMemoriesCard({ memories: list, projects, typed, onType, search, filter, onFilter }: SavedMemoriesCardProps) {
  const repo = useRepository();
  const [text, setText] = useState("");
  const [message, setMessage] = useState("");
  const [editing, setEditing] = useState<{ id: number; text: string } | null>(null);
  // What a save made of the text is a hint; a change that failed says why in the badge.
  const data = useDataChange("memories");

  const add = (event: FormEvent) => {
    event.preventDefault();
    if (!repo || text.trim() === "") return;
    setMessage("");
    void data.change(async (current) => {
      // Adding here is the user's own choice: it saves even while memory use is off.
      const result = await saveExplicitMemory(repo, text, { enabled: true });
      if (current()) {
        setMessage(describeSave(result));
        if (result.status !== "rejected") setText("");
      }
    });
  };
  const change = (id: number) => (patch: MemoryPatch | string) =>
    data.change(async () => {
      if (!repo) return;
      await repo.updateMemory(id, patch);
    });
  const remove = (id: number) => () =>
    void data.change(async () => {
      if (!repo) return;
      await repo.deleteMemory(id);
    });
  // The rows shown were read for other words or another category than those
  // now asked for: no empty text is said of a list still being read.
  const pending = !list.current || typed.trim() !== search;
  return (
    <Card title="Saved memories">
      <form className="row add-form" onSubmit={add}>
        <input
          className="input grow"
          maxLength={500}
          aria-label="New memory"
          placeholder="Add a memory, e.g. “My thesis is due on 30 June and uses PyTorch”"
          value={text}
          onChange={(event) => setText(event.target.value)}
        />
        <button type="submit" className="btn primary" disabled={!repo || text.trim() === ""}>
          Add
        </button>
      </form>
      {message ? <p className="hint save-message">{message}</p> : null}
      <StatusLine message={data.status} />
      <div className="row wrap filter-row">
        <input
          className="input search-input"
          type="search"
          placeholder="Search memories"
          aria-label="Search memories"
          value={typed}
          onChange={(event) => onType(event.target.value)}
        />
        <Segmented label="Category" value={filter} options={FILTERS} onChange={onFilter} />
      </div>
      {!list.loaded ? (
        <div className="hint" aria-busy="true">
          Loading memories…
        </div>
      ) : pending && (list.total === 0 || list.error !== null) ? (
        <div className="hint" role="status" aria-busy="true">
          {typed.trim() === "" ? "Loading memories…" : "Searching…"}
        </div>
      ) : list.error !== null ? (
        <ReadFailed what="the saved memories" reason={list.error} retry={list.reload} className="memory-error" />
      ) : list.total === 0 ? (
        <div className="empty">{search !== "" ? "No memories match." : "Nothing saved yet."}</div>
      ) : (
        <>
          <p className="hint list-count">{countLine(list.total, search !== "", filter)}</p>
          <table className="table" aria-busy={pending}>
            <tbody>
              {list.items.map((memory) => (
                <MemoryRow
                  key={memory.id}
                  memory={memory}
                  projects={projects}
                  change={change(memory.id)}
                  remove={remove(memory.id)}
                  editing={editing?.id === memory.id ? editing.text : null}
                  setEditing={(text) => setEditing(text === null ? null : { id: memory.id, text })}
                />
              ))}
            </tbody>
          </table>
          <Pager list={list} size={MEMORY_PAGE} label="Memory pages" />
        </>
      )}
    </Card>
  );
}
