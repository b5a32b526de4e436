export * from "./body-commands";
export * from "./body-state";
