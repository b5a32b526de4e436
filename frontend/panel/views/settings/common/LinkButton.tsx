import type { ReactNode } from "react";

/** Looks like a link, acts as a button: the page opens the address through the host. */
export function LinkButton({ onClick, children }: { onClick: () => void; children: ReactNode }) {
  return (
    <button type="button" className="link-button" onClick={onClick}>
      {children}
    </button>
  );
}
