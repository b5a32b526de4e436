// Builds every bench script the way its run would load it, without running it:
// each file must parse, and each of our own modules it imports must exist and
// export the names it takes. Packages, node's own modules and the paths a dev
// server answers (bench/avatar's "/companion/...") are left to the run.
// Usage: node bench/support/check-scripts.mjs   (exits 1 on the first broken bench)
import { readdirSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const bench = new URL("../", import.meta.url).pathname;
const need = createRequire(new URL("../../frontend/package.json", import.meta.url));
const { rolldown } = await import(pathToFileURL(need.resolve("rolldown")).href);

/** Bench entry points: every .mjs directly in a bench's folder. */
function benchScripts(root = bench) {
  return readdirSync(root, { withFileTypes: true })
    .filter((d) => d.isDirectory())
    .flatMap((d) =>
      readdirSync(join(root, d.name))
        .filter((f) => f.endsWith(".mjs"))
        .map((f) => join(root, d.name, f)),
    );
}

const ours = (id) => id.startsWith(".") || id.startsWith(bench) || id.startsWith(join(bench, ".."));

let failed = 0;
for (const file of benchScripts()) {
  try {
    const build = await rolldown({
      input: file,
      platform: "node",
      external: (id, _importer, resolved) => !resolved && !ours(id),
      logLevel: "silent",
    });
    await build.generate({ format: "esm" });
    await build.close();
  } catch (error) {
    failed++;
    console.error(`${file.slice(bench.length)}: ${error.message}`);
  }
}
if (failed) process.exit(1);
