import type { ReactNode } from "react";

export type BadgeTone = "neutral" | "ok" | "warn" | "err";

export function Badge({ tone, children }: { tone: BadgeTone; children?: ReactNode }) {
  return (
    <span className={tone === "neutral" ? "badge" : `badge ${tone}`}>
      <span className="dot" />
      {children}
    </span>
  );
}
