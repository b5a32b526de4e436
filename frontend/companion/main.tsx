import "../core/styles.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { HostGate } from "../core";
import { CompanionPlaceholder } from "./CompanionPlaceholder";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <HostGate>
      <CompanionPlaceholder />
    </HostGate>
  </StrictMode>,
);
