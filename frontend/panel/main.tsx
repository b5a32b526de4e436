import "../core/styles.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { HostGate } from "../core";
import { PanelPlaceholder } from "./PanelPlaceholder";
import { StartupNotice } from "./StartupNotice";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <HostGate>
      <StartupNotice />
      <PanelPlaceholder />
    </HostGate>
  </StrictMode>,
);
