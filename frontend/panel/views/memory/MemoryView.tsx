import { useState } from "react";
import type { MemoryItem, Project } from "../../../core";
import { DatabaseProblemLine } from "../../shell/repository";
import { usePagedList } from "../use-paged-list";
import { useRepositoryList } from "../use-repository-list";
import { DataCard } from "./DataCard";
import { MemorySettingsCard } from "./MemorySettingsCard";
import { ProjectsCard } from "./ProjectsCard";
import { MEMORY_PAGE, SavedMemoriesCard } from "./SavedMemoriesCard";

const KEYS = ["memories"] as const;
/** Memories a search returns at most, best first. */
export const MEMORY_MATCHES = 100;

export function MemoryView() {
  const [counter, setCounter] = useState(0);
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState("all");
  const category = filter === "all" ? undefined : filter;
  const memories = usePagedList<MemoryItem>(
    KEYS,
    MEMORY_PAGE,
    async (repo, offset, limit) => {
      if (search.trim() !== "") {
        const found = await repo.searchMemories(search, { limit: MEMORY_MATCHES, category });
        return { items: found.slice(offset, offset + limit), total: found.length };
      }
      const [items, total] = await Promise.all([
        repo.listMemories({ category, limit, offset }),
        repo.countMemories({ category }),
      ]);
      return { items, total };
    },
    [counter, search, filter],
  );
  const projects = useRepositoryList<Project>(KEYS, (repo) => repo.listProjects(), [counter, search, filter]);
  return (
    <>
      <DatabaseProblemLine />
      <MemorySettingsCard />
      <SavedMemoriesCard
        memories={memories}
        projects={projects.items}
        search={search}
        onSearch={setSearch}
        filter={filter}
        onFilter={setFilter}
      />
      <ProjectsCard projects={projects.items} changed={() => setCounter((c) => c + 1)} />
      <DataCard />
    </>
  );
}
