import "../core/styles.css";
import "./companion.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { CompanionApp } from "./CompanionApp";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <CompanionApp />
  </StrictMode>,
);
