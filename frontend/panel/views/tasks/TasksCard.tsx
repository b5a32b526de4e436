import { useId, useState, type FormEvent } from "react";
import { Card, useSettings, type Task } from "../../../core";
import { dateTime } from "../../format";
import { DatabaseNeededHint, useRepository } from "../../shell/repository";
import { StatusLine } from "../settings/common/StatusBadge";
import { useDataChange } from "../use-data-change";
import { useRepositoryList } from "../use-repository-list";
import { tasksDescription } from "./reminder-rules";

const KEYS = ["tasks", "reminders"] as const;

export function TasksCard() {
  const repo = useRepository();
  const [settings] = useSettings();
  const { items } = useRepositoryList<Task>(KEYS, (r) => r.listTasks(true));
  const [title, setTitle] = useState("");
  const why = useId();
  // A failed change says why; the input keeps its text.
  const { change, status } = useDataChange("tasks");

  const add = (event: FormEvent) => {
    event.preventDefault();
    if (!repo || title.trim() === "") return;
    const text = title;
    void change(async () => {
      await repo.addTask(text);
      setTitle("");
    });
  };
  return (
    <Card title="Tasks" description={tasksDescription(settings)}>
      <form className="row add-form" onSubmit={add}>
        <input
          className="input grow"
          placeholder="New task"
          aria-label="New task"
          maxLength={200}
          value={title}
          onChange={(event) => setTitle(event.target.value)}
        />
        <button type="submit" className="btn primary" disabled={!repo || title.trim() === ""} aria-describedby={why}>
          Add
        </button>
      </form>
      <DatabaseNeededHint id={why} text="Tasks can't be added while Mavo's database can't be opened." />
      <StatusLine message={status} />
      {items.length === 0 ? (
        <div className="empty">No tasks.</div>
      ) : (
        <ul className="list">
          {items.map((task) => (
            <li key={task.id} className="row list-row">
              <input
                type="checkbox"
                aria-label={`Done: ${task.title}`}
                checked={task.done}
                onChange={(event) => {
                  const done = event.target.checked;
                  if (repo) void change(() => repo.setTaskDone(task.id, done));
                }}
              />
              <span className={task.done ? "grow task-title done" : "grow task-title"}>
                {task.title}
                {task.dueAt !== null ? <span className="hint"> due {dateTime(task.dueAt)}</span> : null}
              </span>
              <button
                type="button"
                className="btn small"
                aria-label={`Delete ${task.title}`}
                onClick={() => {
                  if (repo) void change(() => repo.deleteTask(task.id));
                }}
              >
                Delete
              </button>
            </li>
          ))}
        </ul>
      )}
    </Card>
  );
}
