import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    environment: "happy-dom",
    // Database-backed tests run seconds on a small or busy machine.
    testTimeout: 30_000,
    setupFiles: ["./vitest.setup.ts"],
    include: ["core/**/*.test.{ts,tsx}", "companion/**/*.test.{ts,tsx}", "panel/**/*.test.{ts,tsx}"],
  },
});
