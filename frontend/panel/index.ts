// What panel views share: the shell's hooks and the route table.
export { useConfirm, type ConfirmRequest } from "./shell/confirm";
export { useRepository } from "./shell/repository";
export { navigate } from "./navigate";
export { NAV_GROUPS, PANEL_ROUTES, readRoute, ROUTES, type PageProps, type RouteId } from "./routes";
