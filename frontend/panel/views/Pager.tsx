import type { PagedList } from "./use-paged-list";

/** The way through a long list: which rows show of how many, and the pages before and after. */
export function Pager({ list, size, label }: { list: PagedList<unknown>; size: number; label: string }) {
  if (list.pages <= 1) return null;
  const from = list.page * size + 1;
  const to = Math.min(list.total, from + list.items.length - 1);
  return (
    <nav className="row pager" aria-label={label}>
      <button
        type="button"
        className="btn small"
        disabled={list.page === 0}
        onClick={() => list.setPage(list.page - 1)}
      >
        Previous
      </button>
      <span className="hint pager-place">
        {from.toLocaleString("en-US")}–{to.toLocaleString("en-US")} of {list.total.toLocaleString("en-US")} · page{" "}
        {list.page + 1} of {list.pages}
      </span>
      <button
        type="button"
        className="btn small"
        disabled={list.page >= list.pages - 1}
        onClick={() => list.setPage(list.page + 1)}
      >
        Next
      </button>
    </nav>
  );
}
