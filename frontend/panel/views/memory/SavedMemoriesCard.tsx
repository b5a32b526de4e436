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
import { useDataChange } from "../use-data-change";
import { MEMORY_CATEGORIES } from "./categories";
import { MemoryRow } from "./MemoryRow";

export interface SavedMemoriesCardProps {
  memories: readonly MemoryItem[];
  projects: readonly Project[];
  search: string;
  onSearch(text: string): void;
  filter: string;
  onFilter(filter: string): void;
}

const FILTERS = [{ value: "all", label: "All" }, ...MEMORY_CATEGORIES.map((c) => ({ value: c.id, label: c.label }))];

export function SavedMemoriesCard({ memories, projects, search, onSearch, filter, onFilter }: SavedMemoriesCardProps) {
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
          placeholder="Search memories"
          aria-label="Search memories"
          value={search}
          onChange={(event) => onSearch(event.target.value)}
        />
        <Segmented label="Category" value={filter} options={FILTERS} onChange={onFilter} />
      </div>
      {memories.length === 0 ? (
        <div className="empty">{search !== "" ? "No memories match." : "Nothing saved yet."}</div>
      ) : (
        <table className="table">
          <tbody>
            {memories.map((memory) => (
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
      )}
    </Card>
  );
}
