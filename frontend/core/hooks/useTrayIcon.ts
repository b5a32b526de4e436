import { useStore } from "./useStore";
import { useHost } from "../host/host-context";
import { fixedTrayIcon } from "../host/tray-icon";

const SHOWN = fixedTrayIcon(true);

/** Whether a tray host shows Mavo's icon now; a host that cannot tell counts as showing it. */
export function useTrayIcon(): boolean {
  return useStore(useHost().trayIcon ?? SHOWN);
}
