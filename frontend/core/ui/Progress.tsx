export interface ProgressProps {
  /** A fraction; outside 0..1 it is limited. */
  value: number;
  label: string;
}

/** The whole percent a bar shows for a fraction; a text beside the bar says the same. */
export function progressPercent(value: number): number {
  const fraction = Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : 0;
  return Math.round(fraction * 100);
}

export function Progress({ value, label }: ProgressProps) {
  const percent = progressPercent(value);
  return (
    <div
      className="progress"
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={percent}
    >
      <div style={{ width: `${percent}%` }} />
    </div>
  );
}
