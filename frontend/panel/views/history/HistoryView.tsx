import { Card, EVENTS, useHost, type Conversation } from "../../../core";
import { dateTime } from "../../format";
import { navigate } from "../../navigate";
import { useConfirm } from "../../shell/confirm";
import { useRepository } from "../../shell/repository";
import { StatusLine } from "../settings/common/StatusBadge";
import { useDataChange } from "../use-data-change";
import { useRepositoryList } from "../use-repository-list";
import { PLATFORM_TEXTS } from "../../../core/platform-texts";

const KEYS = ["conversations"] as const;

export function HistoryView() {
  const host = useHost();
  const repo = useRepository();
  const confirm = useConfirm();
  const { items } = useRepositoryList<Conversation>(KEYS, (r) => r.listConversations());
  // A delete or a Continue that fails says why under the list; nothing is announced then.
  const { change, run, status } = useDataChange("conversations");
  const command = (payload: Record<string, unknown>) => host.events.emit(EVENTS.command, payload);

  const remove = async (conversation: Conversation) => {
    if (!repo) return;
    const ok = await confirm({ title: "Delete this conversation?", confirmLabel: "Delete", danger: true });
    if (ok) await change(() => repo.deleteConversation(conversation.id));
  };
  const clearAll = async () => {
    if (!repo) return;
    const ok = await confirm({
      title: "Delete all conversation history?",
      body: "Saved memories, tasks and reminders are kept.",
      confirmLabel: "Delete all",
      danger: true,
    });
    if (!ok) return;
    await change(async () => {
      await repo.clearConversations();
      await command({ type: "new" });
    });
  };
  const resume = (conversation: Conversation) =>
    run(async () => {
      await command({ type: "load", id: conversation.id });
      navigate("chat");
    });

  return (
    <Card
      title="Conversation history"
      description={PLATFORM_TEXTS.historyStored}
    >
      {items.length === 0 ? (
        <div className="empty">No saved conversations yet.</div>
      ) : (
        <table className="table">
          <tbody>
            {items.map((c) => (
              <tr key={c.id}>
                <td className="grow-cell">
                  {/* The title opens the conversation too, as Continue does. */}
                  <button type="button" className="conversation-title" onClick={() => void resume(c)}>
                    {c.title || "Untitled"}
                  </button>
                  <div className="hint">
                    {dateTime(c.updatedAt)} · {c.messageCount} messages
                  </div>
                </td>
                <td className="actions-cell">
                  <div className="row">
                    <button
                      type="button"
                      className="btn small"
                      onClick={() => void resume(c)}
                    >
                      Continue
                    </button>
                    <button type="button" className="btn small danger" onClick={() => void remove(c)}>
                      Delete
                    </button>
                  </div>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <StatusLine message={status} />
      <div className="row card-footer">
        <button type="button" className="btn danger" disabled={items.length === 0} onClick={() => void clearAll()}>
          Clear all history
        </button>
      </div>
    </Card>
  );
}
