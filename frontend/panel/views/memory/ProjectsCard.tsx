import { useState, type FormEvent } from "react";
import { Card, type Project, type ProjectFields } from "../../../core";
import { useRepository } from "../../shell/repository";
import { StatusLine } from "../settings/common/StatusBadge";
import { useAction } from "../settings/common/use-action";

const FIELDS: readonly { key: keyof ProjectFields & keyof Project; label: string }[] = [
  { key: "goals", label: "Goals" },
  { key: "technologies", label: "Technologies" },
  { key: "status", label: "Current progress" },
  { key: "nextSteps", label: "Next steps" },
  { key: "blockers", label: "Blockers" },
];

function projectHint(p: Project): string {
  const parts = [
    p.status && `Progress: ${p.status}`,
    p.nextSteps && `Next: ${p.nextSteps}`,
    p.blockers && `Blocked by: ${p.blockers}`,
  ].filter(Boolean);
  return parts.length > 0 ? parts.join(" · ") : "No details yet.";
}

export interface ProjectsCardProps {
  projects: readonly Project[];
  /** The memory page reloads; project changes announce nothing. */
  changed(): void;
}

export function ProjectsCard({ projects, changed }: ProjectsCardProps) {
  const repo = useRepository();
  // An edit copy per open row: opening another project keeps this one's changes.
  const [editing, setEditing] = useState<ReadonlyMap<number, Project>>(new Map());
  const setDraft = (id: number, draft: Project | null) =>
    setEditing((current) => {
      const next = new Map(current);
      if (draft) next.set(id, draft);
      else next.delete(id);
      return next;
    });
  const [name, setName] = useState("");
  const action = useAction();
  const run = (work: () => Promise<unknown>) =>
    void action.run(async () => {
      await work();
      changed();
    });

  const add = (event: FormEvent) => {
    event.preventDefault();
    if (!repo || name.trim() === "") return;
    const text = name;
    run(async () => {
      await repo.upsertProject(text);
      setName("");
    });
  };
  const save = (draft: Project) => {
    if (!repo) return;
    run(async () => {
      await repo.upsertProject(draft.name, {
        goals: draft.goals,
        technologies: draft.technologies,
        status: draft.status,
        nextSteps: draft.nextSteps,
        blockers: draft.blockers,
      });
      setDraft(draft.id, null);
    });
  };
  return (
    <Card
      title="Projects"
      description="Mavo uses these for “where did we leave off on…?” and, in task-aware mode, to remind you of next steps when you return to your editor."
    >
      {projects.map((project) => {
        const open = editing.get(project.id) ?? null;
        return (
          <div key={project.id} className="project">
            <div className="row between">
              <strong>{project.name}</strong>
              <div className="row">
                <button type="button" className="btn small" onClick={() => setDraft(project.id, open ? null : { ...project })}>
                  {open ? "Close" : "Edit"}
                </button>
                <button
                  type="button"
                  className="btn small danger"
                  onClick={() => {
                    if (repo) run(() => repo.deleteProject(project.id));
                  }}
                >
                  Delete
                </button>
              </div>
            </div>
            {open ? (
              <div className="stack project-form">
                {FIELDS.map(({ key, label }) => (
                  <label key={key} className="field">
                    <span className="label">{label}</span>
                    <input
                      className="input"
                      value={open[key]}
                      onChange={(event) => setDraft(project.id, { ...open, [key]: event.target.value })}
                    />
                  </label>
                ))}
                <div>
                  <button type="button" className="btn primary" onClick={() => save(open)}>
                    Save project
                  </button>
                </div>
              </div>
            ) : (
              <div className="hint">{projectHint(project)}</div>
            )}
          </div>
        );
      })}
      <form className="row add-form" onSubmit={add}>
        <input
          className="input grow"
          placeholder="New project name"
          aria-label="New project name"
          value={name}
          onChange={(event) => setName(event.target.value)}
        />
        <button type="submit" className="btn" disabled={name.trim() === ""}>
          Add project
        </button>
      </form>
      <StatusLine message={action.status} />
    </Card>
  );
}
