import type { ModelInfo } from "../../../../core";
import { useSettingDraft } from "../common/use-setting-draft";

/**
 * The model id as typed. Every change is stored trimmed, but while the field
 * is being typed in its own text wins: the store's echo of an earlier
 * keystroke must not overwrite later ones. A refused change shows the stored id.
 */
export function ModelInput(props: {
  id: string;
  listId: string;
  stored: string;
  models: readonly ModelInfo[];
  onChange: (text: string) => Promise<boolean>;
}) {
  const draft = useSettingDraft(props.stored);
  return (
    <>
      <input
        id={props.id}
        className="input"
        list={props.listId}
        placeholder="Model id"
        spellCheck={false}
        value={draft.text}
        onBlur={draft.drop}
        onChange={(event) => {
          draft.edit(event.target.value);
          void draft.settle(props.onChange(event.target.value.trim()));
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
