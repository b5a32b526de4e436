export { FirstRunPage as default } from "./FirstRunPage";
