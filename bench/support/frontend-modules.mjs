// The front end's TypeScript modules, loaded as they are through Vite, without a build.
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

export const frontend = resolve(dirname(fileURLToPath(import.meta.url)), "../../frontend");

/** A Vite server in middleware mode: `ssrLoadModule("/core/…")` gives a module; close it when done. */
export async function frontendModules() {
  const { createServer } = await import(pathToFileURL(join(frontend, "node_modules/vite/dist/node/index.js")).href);
  return createServer({
    root: frontend,
    configFile: false,
    logLevel: "error",
    appType: "custom",
    server: { middlewareMode: true, hmr: false, ws: false },
  });
}
