export { ShortcutsPage as default } from "./ShortcutsPage";
