import { ReminderHistory } from "./ReminderHistory";
import { RemindersCard } from "./RemindersCard";
import { TasksCard } from "./TasksCard";

export function TasksPage() {
  return (
    <>
      <TasksCard />
      <RemindersCard />
      <ReminderHistory />
    </>
  );
}
