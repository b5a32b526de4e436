import type { ReactNode } from "react";

export interface CardProps {
  title: string;
  description?: string;
  children?: ReactNode;
}

export function Card({ title, description, children }: CardProps) {
  return (
    <section className="card">
      <h3>{title}</h3>
      {description ? <p className="hint card-description">{description}</p> : null}
      {children}
    </section>
  );
}
