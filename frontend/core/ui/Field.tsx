import { useId, type ReactNode } from "react";

export interface FieldProps {
  label: string;
  hint?: string;
  /** Renders the control with the id its label points at. */
  children: (id: string) => ReactNode;
}

export function Field({ label, hint, children }: FieldProps) {
  const id = useId();
  return (
    <div className="field">
      <label htmlFor={id}>{label}</label>
      {children(id)}
      {hint ? <div className="hint">{hint}</div> : null}
    </div>
  );
}
