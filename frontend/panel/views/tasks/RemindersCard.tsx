import { useId, useReducer, useState, type FormEvent } from "react";
import { Card, Slider, Toggle, useSettings, type Reminder } from "../../../core";
import { DatabaseNeededHint, useRepository } from "../../shell/repository";
import { StatusLine } from "../settings/common/StatusBadge";
import { useDataChange } from "../use-data-change";
import { useRepositoryList } from "../use-repository-list";
import { defaultReminderTime, reminderHint, remindersDescription, reminderTime, reminderTimeProblem } from "./reminder-rules";

const KEYS = ["tasks", "reminders"] as const;

function ReminderOptions() {
  const [settings, update] = useSettings();
  const r = settings.reminders;
  return (
    <div className="stack reminder-options">
      <Toggle checked={r.sound} label="Play a chime" onChange={(on) => void update((s) => void (s.reminders.sound = on))} />
      <Toggle
        checked={r.speak}
        label="Say reminders out loud"
        hint="Only when spoken replies are on and Mavo isn't muted."
        onChange={(on) => void update((s) => void (s.reminders.speak = on))}
      />
      <Slider
        label="Snooze for"
        value={r.snoozeMinutes}
        min={1}
        max={60}
        step={1}
        format={(n) => `${n} min`}
        onChange={(n) => void update((s) => void (s.reminders.snoozeMinutes = n))}
      />
    </div>
  );
}

export function RemindersCard() {
  const repo = useRepository();
  const [settings] = useSettings();
  const { items } = useRepositoryList<Reminder>(KEYS, (r) => r.listReminders(false));
  const [text, setText] = useState("");
  // A time to start from: an empty field would show the browser's stand-in, which reads like a choice.
  const [at, setAt] = useState(() => defaultReminderTime());
  const { change, status } = useDataChange("reminders");
  const why = useId();
  // Judged at each redraw, and again at Add: the time can pass while the page is open.
  const [, judgeAgain] = useReducer((n: number) => n + 1, 0);
  const timeProblem = reminderTimeProblem(at);

  const add = (event: FormEvent) => {
    event.preventDefault();
    const due = reminderTime(at);
    // A time in the past or one that does not parse is refused, and the hint says why; the inputs keep their text.
    if (due === null) return judgeAgain();
    if (!repo || text.trim() === "") return;
    const body = text;
    void change(async () => {
      await repo.addReminder(body, due);
      setText("");
      setAt(defaultReminderTime());
    });
  };
  return (
    <Card
      title="Reminders"
      description={remindersDescription(settings)}
    >
      <ReminderOptions />
      <form className="row wrap add-form" onSubmit={add}>
        <input
          className="input grow"
          placeholder="Remind me to…"
          aria-label="Reminder text"
          maxLength={200}
          value={text}
          onChange={(event) => setText(event.target.value)}
        />
        <input
          className="input reminder-time"
          type="datetime-local"
          aria-label="Reminder time"
          aria-describedby={timeProblem ? `${why}-time` : undefined}
          value={at}
          onChange={(event) => setAt(event.target.value)}
        />
        <button
          type="submit"
          className="btn primary"
          disabled={!repo || text.trim() === "" || timeProblem !== null}
          aria-describedby={`${why}-time ${why}`}
        >
          Add
        </button>
      </form>
      {timeProblem ? (
        <div className="hint" id={`${why}-time`}>
          {timeProblem}
        </div>
      ) : null}
      <DatabaseNeededHint id={why} text="Reminders can't be added while Mavo's database can't be opened." />
      <StatusLine message={status} />
      {items.length === 0 ? (
        <div className="empty">No upcoming reminders.</div>
      ) : (
        <ul className="list">
          {items.map((reminder) => (
            <li key={reminder.id} className="row list-row">
              <span className="grow">
                {reminder.text} <span className="hint">{reminderHint(reminder)}</span>
              </span>
              <button
                type="button"
                className="btn small"
                aria-label={`Delete ${reminder.text}`}
                onClick={() => {
                  if (repo) void change(() => repo.deleteReminder(reminder.id));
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
