import { useState, type ReactNode } from "react";
import { Badge } from "../../../../core";
import { PLATFORM_TEXTS } from "../../../../core/platform-texts";
import { StatusLine, type StatusMessage } from "./StatusBadge";

export interface SecretKeyFieldProps {
  /** The service's name, as in "<label> API key". */
  label: string;
  /** As `SecretKey.host`. */
  keyHost: string | null | undefined;
  /** As `SecretKey.unknown`: why the vault could not tell whether a key is stored. */
  unknown?: string | null;
  /** Asks the vault again after it could not tell. */
  onCheckAgain?(): void;
  /** Said while no key is stored. */
  unset: string;
  busy: boolean;
  /** Saves the typed key; true clears the field, a refusal keeps the text. */
  onSave(key: string): Promise<boolean>;
  onRemove(): void;
  /** The save's or removal's outcome, told under the form. */
  status?: StatusMessage | null;
  children?: ReactNode;
}

/** Whether a key is stored and for which host, with a form to replace it; the key itself is never shown. */
export function SecretKeyField(props: SecretKeyFieldProps) {
  const { label, keyHost, unknown, onCheckAgain, unset, busy, onSave, onRemove, status, children } = props;
  const [text, setText] = useState("");
  const stored = keyHost != null;
  return (
    <div className="field">
      <span className="label">API key</span>
      {unknown ? (
        <div className="row wrap key-unknown">
          <span className="hint grow">{keyStatusUnknown(unknown)}</span>
          <button type="button" className="btn small" onClick={onCheckAgain}>
            Check again
          </button>
        </div>
      ) : keyHost === undefined ? (
        <div className="hint">Checking…</div>
      ) : stored ? (
        <div className="row wrap">
          <Badge tone="ok">{PLATFORM_TEXTS.keySaved(keyHost)}</Badge>
          {/* Not while a save or test runs: removing would drop what it has to say. */}
          <button type="button" className="btn small danger" disabled={busy} onClick={onRemove}>
            Remove key
          </button>
        </div>
      ) : (
        <div className="hint">{unset}</div>
      )}
      <form
        className="row key-form"
        onSubmit={(event) => {
          event.preventDefault();
          if (text.trim() === "") return;
          void onSave(text).then((saved) => saved && setText(""));
        }}
      >
        <input
          className="input grow"
          type="password"
          autoComplete="off"
          spellCheck={false}
          aria-label={`${label} API key`}
          placeholder={stored ? "Paste a new key to replace it" : "Paste your API key"}
          value={text}
          onChange={(event) => setText(event.target.value)}
        />
        <button type="submit" className="btn primary" disabled={busy || text.trim() === ""}>
          Save key
        </button>
      </form>
      <StatusLine message={status ?? null} className="settings-row" />
      {children}
    </div>
  );
}

/** Said in place of the key's status when the vault could not tell it. */
export function keyStatusUnknown(reason: string): string {
  return `Mavo couldn't tell whether a key is stored: ${reason}`;
}
