import { useState } from "react";
import type { MemoryItem, Project } from "../../../core";
import { DatabaseProblemLine } from "../../shell/repository";
import { useRepositoryList } from "../use-repository-list";
import { DataCard } from "./DataCard";
import { MemorySettingsCard } from "./MemorySettingsCard";
import { ProjectsCard } from "./ProjectsCard";
import { SavedMemoriesCard } from "./SavedMemoriesCard";

const KEYS = ["memories"] as const;

export function MemoryView() {
  const [counter, setCounter] = useState(0);
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState("all");
  const category = filter === "all" ? undefined : filter;
  const memories = useRepositoryList<MemoryItem>(
    KEYS,
    (repo) =>
      search.trim() !== ""
        ? repo.searchMemories(search, { limit: 100, category })
        : repo.listMemories({ category }),
    [counter, search, filter],
  );
  const projects = useRepositoryList<Project>(KEYS, (repo) => repo.listProjects(), [counter, search, filter]);
  return (
    <>
      <DatabaseProblemLine />
      <MemorySettingsCard />
      <SavedMemoriesCard
        memories={memories.items}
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
