import { resolve } from "node:path";
import { defineConfig } from "vite";

const root = import.meta.dirname;

export default defineConfig({
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The host serves the pages under a strict CSP: keep every script and style external.
    assetsInlineLimit: 0,
    rollupOptions: {
      input: {
        companion: resolve(root, "companion.html"),
        panel: resolve(root, "panel.html"),
      },
    },
  },
});
