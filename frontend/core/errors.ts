export * from "./providers/errors";
