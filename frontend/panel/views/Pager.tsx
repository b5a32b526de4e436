import type { PagedList } from "./use-paged-list";

const number = (n: number) => n.toLocaleString("en-US");

/** The way through a long list: which rows show of how many, the pages beside this one and both ends. */
export function Pager({ list, size, label }: { list: PagedList<unknown>; size: number; label: string }) {
  if (list.pages <= 1) return null;
  const from = list.page * size + 1;
  const to = Math.min(list.total, from + list.items.length - 1);
  const atStart = list.page === 0;
  const atEnd = list.page >= list.pages - 1;
  const go = (text: string, page: number, disabled: boolean) => (
    <button type="button" className="btn small" disabled={disabled} onClick={() => list.setPage(page)}>
      {text}
    </button>
  );
  return (
    <nav className="row pager" aria-label={label}>
      <div className="row">
        {go("First", 0, atStart)}
        {go("Previous", list.page - 1, atStart)}
      </div>
      <span className="hint pager-place">
        {number(from)}–{number(to)} of {number(list.total)} · page {number(list.page + 1)} of {number(list.pages)}
      </span>
      <div className="row">
        {go("Next", list.page + 1, atEnd)}
        {go("Last", list.pages - 1, atEnd)}
      </div>
    </nav>
  );
}
