import { Fragment } from "react";
import { acceleratorKeys, useSettings, type ShortcutName } from "../../../../core";

/** Keys drawn as caps joined by "+", as the hints name shortcuts. */
export function KeyCaps({ keys }: { keys: readonly string[] }) {
  return (
    <span className="key-caps">
      {keys.map((key, i) => (
        <Fragment key={i}>
          {i > 0 ? "+" : null}
          <kbd>{key}</kbd>
        </Fragment>
      ))}
    </span>
  );
}

/**
 * One of the user's shortcuts as caps, with the words that go with it; nothing
 * at all while that shortcut is off, so a hint never names keys that do nothing.
 */
export function ShortcutCaps({ name, before = "", after = "" }: { name: ShortcutName; before?: string; after?: string }) {
  const [settings] = useSettings();
  const keys = acceleratorKeys(settings.shortcuts[name]);
  if (keys.length === 0) return null;
  return (
    <>
      {before}
      <KeyCaps keys={keys} />
      {after}
    </>
  );
}
