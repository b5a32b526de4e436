import "../core/styles.css";
import "./companion.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { forwardConsoleErrors } from "../core";
import { CompanionApp } from "./CompanionApp";

forwardConsoleErrors("companion");

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <CompanionApp />
  </StrictMode>,
);
