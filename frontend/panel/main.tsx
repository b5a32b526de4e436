import "../core/styles.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { HostGate } from "../core";
import { PanelPlaceholder } from "./PanelPlaceholder";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <HostGate>
      <PanelPlaceholder />
    </HostGate>
  </StrictMode>,
);
