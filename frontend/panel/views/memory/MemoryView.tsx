import { useState } from "react";
import type { MemoryItem, Project } from "../../../core";
import { DatabaseProblemLine } from "../../shell/repository";
import { SEARCH_PAUSE_MS, useDebounced } from "../use-debounced";
import { usePagedList } from "../use-paged-list";
import { useRepositoryList } from "../use-repository-list";
import { DataCard } from "./DataCard";
import { MemorySettingsCard } from "./MemorySettingsCard";
import { ProjectsCard } from "./ProjectsCard";
import { MEMORY_PAGE, SavedMemoriesCard } from "./SavedMemoriesCard";

const KEYS = ["memories"] as const;
/** Memories a search returns at most, best first. */
export const MEMORY_MATCHES = 100;
const blank = (text: string) => text === "";

export function MemoryView() {
  const [typed, setTyped] = useState("");
  const [filter, setFilter] = useState("all");
  // A cleared field lists everything at once; words wait for a pause in the typing.
  const search = useDebounced(typed.trim(), SEARCH_PAUSE_MS, blank);
  const category = filter === "all" ? undefined : filter;
  const memories = usePagedList<MemoryItem>(
    KEYS,
    MEMORY_PAGE,
    async (repo, offset, limit) => {
      if (search !== "") {
        const found = await repo.findMemories(search, { limit: MEMORY_MATCHES, category });
        return { items: found.slice(offset, offset + limit), total: found.length };
      }
      const [items, total] = await Promise.all([
        repo.listMemories({ category, limit, offset }),
        repo.countMemories({ category }),
      ]);
      return { items, total };
    },
    [search, filter],
  );
  const projects = useRepositoryList<Project>(KEYS, (repo) => repo.listProjects(), [search, filter]);
  // A project change reads both lists again where they are: a deleted project's memories lose it.
  const projectsChanged = () => {
    memories.reload();
    projects.reload();
  };
  return (
    <>
      <DatabaseProblemLine />
      <MemorySettingsCard />
      <SavedMemoriesCard
        memories={memories}
        projects={projects.items}
        typed={typed}
        onType={setTyped}
        search={search}
        filter={filter}
        onFilter={setFilter}
      />
      <ProjectsCard projects={projects.items} changed={projectsChanged} />
      <DataCard />
    </>
  );
}
