import type { CompanionServices } from "../services/types";

const never = () => () => undefined;

/** Stand-ins for the services a view test leaves alone: awake, at home, and never telling anything. */
export function quietServices(): Pick<
  CompanionServices,
  "voice" | "handsFree" | "awareness" | "screenWorker" | "roam" | "proactive" | "sleep"
> {
  return {
    voice: { toggle: () => undefined, cancel: () => undefined, subscribe: never },
    handsFree: { subscribe: never },
    awareness: { subscribe: never },
    screenWorker: { subscribe: never },
    roam: { roamer: { state: "home", grabbed: () => undefined }, subscribe: never },
    proactive: { noteUserActivity: () => undefined },
    sleep: {
      state: "awake_idle",
      asleep: false,
      toggle: () => Promise.resolve(false),
      sleep: () => Promise.resolve(false),
      wake: () => Promise.resolve(false),
      subscribe: never,
    },
  };
}
