import { Badge, type BadgeTone } from "../../../../core";

export interface StatusMessage {
  tone: BadgeTone;
  text: string;
}

/** The outcome of a page action; a failure is announced as an alert. */
export function StatusBadge({ message }: { message: StatusMessage | null }) {
  if (!message) return null;
  return (
    <span role={message.tone === "err" ? "alert" : "status"}>
      <Badge tone={message.tone}>{message.text}</Badge>
    </span>
  );
}

/** The outcome on a line of its own under a form; nothing while there is none. */
export function StatusLine({ message, className = "action-status" }: { message: StatusMessage | null; className?: string }) {
  if (!message) return null;
  return (
    <div className={className}>
      <StatusBadge message={message} />
    </div>
  );
}
