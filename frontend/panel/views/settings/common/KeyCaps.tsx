import { Fragment } from "react";

/** Keys drawn as caps joined by "+", as the hints name shortcuts. */
export function KeyCaps({ keys }: { keys: readonly string[] }) {
  return (
    <span className="key-caps">
      {keys.map((key, i) => (
        <Fragment key={key}>
          {i > 0 ? "+" : null}
          <kbd>{key}</kbd>
        </Fragment>
      ))}
    </span>
  );
}
