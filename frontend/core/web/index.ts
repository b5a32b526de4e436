export * from "./intents";
export * from "./research";
export * from "./search";
export * from "./sources";
