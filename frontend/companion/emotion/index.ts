export * from "./emotion-engine";
