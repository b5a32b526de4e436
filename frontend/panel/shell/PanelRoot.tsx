import type { HostApi } from "../../core";
import { HostContext } from "../../core";
import { ConfirmProvider } from "./confirm";
import { PanelApp } from "./PanelApp";
import { RepositoryProvider } from "./repository";

/** Everything a panel view reaches: the host, the confirmation dialog and the repository. */
export function PanelRoot({ host }: { host: HostApi }) {
  return (
    <HostContext.Provider value={host}>
      <ConfirmProvider>
        <RepositoryProvider>
          <PanelApp />
        </RepositoryProvider>
      </ConfirmProvider>
    </HostContext.Provider>
  );
}
