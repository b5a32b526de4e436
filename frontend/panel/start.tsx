// The panel's views, started once its window is first shown (see main.tsx).
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { errorText, forwardConsoleErrors, getHost } from "../core";
import { PanelRoot } from "./shell/PanelRoot";

forwardConsoleErrors("panel");

const root = createRoot(document.getElementById("root")!);
getHost().then(
  (host) =>
    root.render(
      <StrictMode>
        <PanelRoot host={host} />
      </StrictMode>,
    ),
  (error: unknown) =>
    root.render(
      <div className="error-box" style={{ margin: 24 }}>
        Mavo couldn't open settings: {errorText(error)}
      </div>,
    ),
);
