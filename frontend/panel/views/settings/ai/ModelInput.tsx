import { useRef, useState } from "react";
import type { ModelInfo } from "../../../../core";

/**
 * The model id as typed. Every change is stored trimmed, but while the field
 * has the focus its own text wins: the store's echo of an earlier keystroke
 * must not overwrite later ones.
 */
export function ModelInput(props: {
  id: string;
  listId: string;
  stored: string;
  models: readonly ModelInfo[];
  onChange: (text: string) => void;
}) {
  const [text, setText] = useState(props.stored);
  const focused = useRef(false);
  if (!focused.current && text.trim() !== props.stored) setText(props.stored);
  return (
    <>
      <input
        id={props.id}
        className="input"
        list={props.listId}
        placeholder="Model id"
        spellCheck={false}
        value={text}
        onFocus={() => (focused.current = true)}
        onBlur={() => (focused.current = false)}
        onChange={(event) => {
          setText(event.target.value);
          props.onChange(event.target.value.trim());
        }}
      />
      <datalist id={props.listId}>
        {props.models.map((m) => (
          <option key={m.id} value={m.id}>
            {m.label ?? m.id}
          </option>
        ))}
      </datalist>
    </>
  );
}
