import type { ReactNode } from "react";
import { Field } from "../../../../core";

export interface SelectOption {
  value: string;
  label: string;
}

export interface SelectFieldProps {
  label: string;
  value: string;
  options: readonly SelectOption[];
  onChange: (value: string) => void;
  hint?: string;
  /** Option groups or other content after the plain options. */
  children?: ReactNode;
}

/** A labelled select with an optional hint; stores at every change. */
export function SelectField({ label, value, options, onChange, hint, children }: SelectFieldProps) {
  return (
    <Field label={label} hint={hint}>
      {(id) => (
        <select id={id} className="select" value={value} onChange={(event) => onChange(event.target.value)}>
          {options.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
          {children}
        </select>
      )}
    </Field>
  );
}
