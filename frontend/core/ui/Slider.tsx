import { useId } from "react";

export interface SliderProps {
  label: string;
  value: number;
  min: number;
  max: number;
  step: number;
  onChange: (value: number) => void;
  format?: (value: number) => string;
  /** Labels under the two ends. */
  ends?: [string, string];
}

export function Slider({ label, value, min, max, step, onChange, format, ends }: SliderProps) {
  const id = useId();
  return (
    <div className="field">
      <div className="row between">
        <label htmlFor={id}>{label}</label>
        <span className="hint">{format ? format(value) : String(value)}</span>
      </div>
      <input
        id={id}
        className="slider"
        type="range"
        min={min}
        max={max}
        step={step}
        value={value}
        onChange={(event) => onChange(Number(event.target.value))}
      />
      {ends ? (
        <div className="row between hint">
          <span>{ends[0]}</span>
          <span>{ends[1]}</span>
        </div>
      ) : null}
    </div>
  );
}
