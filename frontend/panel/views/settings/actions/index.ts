export { ActionsPage, ActionsPage as default } from "./ActionsPage";
