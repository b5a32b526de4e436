import { useCallback, useState } from "react";

export interface SettingDraft {
  /** What the field shows: the text being edited, else the stored value. */
  text: string;
  edit(text: string): void;
  /** Shows the stored value again. */
  drop(): void;
  /**
   * Waits for a settings write of the field and passes its answer on. A
   * refused write shows the stored value again. `written`: the text as typed
   * when it was written; once saved, the stored value shows unless the text
   * was typed over meanwhile. Without it, a saved write leaves the text as typed.
   */
  settle(write: Promise<boolean>, written?: string): Promise<boolean>;
}

/**
 * A text field's own copy of a stored setting, for fields that must not follow
 * each echo of the store while they are typed in. A refused change is taken
 * back here too, so the field shows what is saved beside the line that says so.
 */
export function useSettingDraft(stored: string): SettingDraft {
  const [draft, setDraft] = useState<string | null>(null);
  const drop = useCallback(() => setDraft(null), []);
  const settle = useCallback(async (write: Promise<boolean>, written?: string) => {
    const saved = await write;
    if (!saved) setDraft(null);
    else if (written !== undefined) setDraft((now) => (now === written ? null : now));
    return saved;
  }, []);
  return { text: draft ?? stored, edit: setDraft, drop, settle };
}
