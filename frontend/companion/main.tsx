// First, before the rest of the page's modules run: her stage's chunk and model start coming in.
import "./prefetch";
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
