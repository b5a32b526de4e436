export { AwarenessPage, AwarenessPage as default } from "./AwarenessPage";
