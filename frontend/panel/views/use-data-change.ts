import { announceDataChanged, useHost, type DataKey } from "../../core";
import { useAction, type StillCurrent } from "./settings/common/use-action";

/**
 * A change to the repository's rows that the user asked for: `key` is
 * announced once it is made; a failure is the action's status, and nothing is
 * announced. `run` is the same action for the card's work that changes no rows.
 */
export function useDataChange(key: DataKey) {
  const host = useHost();
  const action = useAction();
  const change = (work: (current: StillCurrent) => Promise<unknown>) =>
    action.run(async (current) => {
      await work(current);
      await announceDataChanged(host.events, key);
    });
  return { change, run: action.run, status: action.status };
}
