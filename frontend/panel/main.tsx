import "../core/styles.css";
import "./panel.css";
import { whenFirstShown } from "./when-shown";

// The panel's page loads hidden behind the companion. Its views, React and
// the modules they use wait until its window is first shown, so a panel the
// user has not opened holds little of the web process they share.
whenFirstShown(() => void import("./start"));
