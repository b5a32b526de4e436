import { useState } from "react";
import { Card, EVENTS, useHost, type Conversation } from "../../../core";
import { counted, dateTime } from "../../format";
import { navigate } from "../../navigate";
import { useConfirm } from "../../shell/confirm";
import { useRepository } from "../../shell/repository";
import { StatusLine } from "../settings/common/StatusBadge";
import { Pager } from "../Pager";
import { ReadFailed } from "../ReadFailed";
import { useDataChange } from "../use-data-change";
import { SEARCH_PAUSE_MS, useDebounced } from "../use-debounced";
import { usePagedList, type ListPage } from "../use-paged-list";
import { PLATFORM_TEXTS } from "../../../core/platform-texts";

const KEYS = ["conversations"] as const;
/** Rows a page shows: a year of conversations stays a short page. */
export const HISTORY_PAGE = 50;
/** Conversations a search returns at most, best first. */
export const HISTORY_MATCHES = 200;
const blank = (text: string) => text.trim() === "";

async function conversationsPage(
  repo: NonNullable<ReturnType<typeof useRepository>>,
  search: string,
  offset: number,
  limit: number,
): Promise<ListPage<Conversation>> {
  if (search.trim() !== "") {
    const found = await repo.searchConversations(search, HISTORY_MATCHES);
    return { items: found.slice(offset, offset + limit), total: found.length };
  }
  const [items, total] = await Promise.all([repo.listConversations(limit, offset), repo.countConversations()]);
  return { items, total };
}

function countLine(total: number, searching: boolean): string {
  if (!searching) return `${counted(total, "saved conversation", "saved conversations")}, newest first.`;
  if (total >= HISTORY_MATCHES) return `The ${HISTORY_MATCHES} best matches: titles first, then what was said.`;
  return `${counted(total, "conversation matches", "conversations match")}: titles first, then what was said.`;
}

export function HistoryView() {
  const host = useHost();
  const repo = useRepository();
  const confirm = useConfirm();
  const [typed, setTyped] = useState("");
  // A cleared field lists everything at once; words wait for a pause in the typing.
  const wanted = typed.trim();
  const search = useDebounced(wanted, SEARCH_PAUSE_MS, blank);
  const searching = !blank(search);
  const list = usePagedList<Conversation>(
    KEYS,
    HISTORY_PAGE,
    (r, offset, limit) => conversationsPage(r, search, offset, limit),
    [search],
  );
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

  // The rows shown were read for other words than those in the field: the
  // field stays, and no empty text is said of a list still being read.
  const pending = !list.current || wanted !== search;
  const storeEmpty = list.loaded && !pending && !searching && list.total === 0 && list.error === null;
  return (
    <Card title="Conversation history" description={PLATFORM_TEXTS.historyStored}>
      {list.loaded && !storeEmpty ? (
        <div className="row wrap filter-row">
          <input
            className="input search-input"
            type="search"
            placeholder="Search conversations"
            aria-label="Search conversations"
            value={typed}
            onChange={(event) => setTyped(event.target.value)}
          />
        </div>
      ) : null}
      {!list.loaded ? (
        <div className="hint history-loading" role="status" aria-busy="true">
          Loading conversations…
        </div>
      ) : pending && (list.total === 0 || list.error !== null) ? (
        <div className="hint history-loading" role="status" aria-busy="true">
          {blank(wanted) ? "Loading conversations…" : "Searching…"}
        </div>
      ) : list.error !== null ? (
        <ReadFailed what="the saved conversations" reason={list.error} retry={list.reload} className="history-error" />
      ) : storeEmpty ? (
        <div className="empty">No saved conversations yet.</div>
      ) : list.total === 0 ? (
        <div className="empty">No conversations match.</div>
      ) : (
        <>
          <p className="hint list-count">
            {countLine(list.total, searching)}
          </p>
          <table className="table" aria-busy={pending}>
            <tbody>
              {list.items.map((c) => (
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
                      <button type="button" className="btn small" onClick={() => void resume(c)}>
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
          <Pager list={list} size={HISTORY_PAGE} label="Conversation pages" />
        </>
      )}
      <StatusLine message={status} />
      <div className="row card-footer">
        <button type="button" className="btn danger" disabled={!list.loaded || storeEmpty} onClick={() => void clearAll()}>
          Clear all history
        </button>
      </div>
    </Card>
  );
}
