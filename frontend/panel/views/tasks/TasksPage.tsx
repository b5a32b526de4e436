import { DatabaseProblemLine } from "../../shell/repository";
import { ReminderHistory } from "./ReminderHistory";
import { RemindersCard } from "./RemindersCard";
import { TasksCard } from "./TasksCard";

export function TasksPage() {
  return (
    <>
      <DatabaseProblemLine />
      <TasksCard />
      <RemindersCard />
      <ReminderHistory />
    </>
  );
}
