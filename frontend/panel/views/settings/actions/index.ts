export { ActionsPage, ActionsPage as default, PermissionToggles } from "./ActionsPage";
