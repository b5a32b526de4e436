import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    environment: "happy-dom",
    setupFiles: ["./vitest.setup.ts"],
    include: ["core/**/*.test.{ts,tsx}", "companion/**/*.test.{ts,tsx}", "panel/**/*.test.{ts,tsx}"],
  },
});
