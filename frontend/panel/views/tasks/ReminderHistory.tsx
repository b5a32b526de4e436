import { Badge, Card, type Reminder } from "../../../core";
import { dateTime } from "../../format";
import { useRepositoryList } from "../use-repository-list";
import { pastReminders } from "./reminder-rules";

const KEYS = ["reminders"] as const;

export function ReminderHistory() {
  const { items } = useRepositoryList<Reminder>(KEYS, async (r) => pastReminders(await r.listReminders(true)));
  return (
    <Card title="Reminder history">
      {items.length === 0 ? (
        <div className="empty">No past reminders.</div>
      ) : (
        <table className="table">
          <tbody>
            {items.map((reminder) => (
              <tr key={reminder.id}>
                <td className="grow-cell">{reminder.text}</td>
                <td className="hint nowrap">{reminder.lastFiredAt !== null ? dateTime(reminder.lastFiredAt) : "—"}</td>
                <td className="nowrap">
                  <Badge tone={reminder.status === "done" ? "ok" : "neutral"}>{reminder.status}</Badge>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </Card>
  );
}
