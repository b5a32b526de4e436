// Desktop checks: starts the real Mavo under the current display through
// WebKitWebDriver and drives its own views. Usage: node tests/e2e/run.mjs path/to/mavo
import { readdirSync, rmSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { appFolders } from "./webdriver.mjs";

const binary = resolve(process.argv[2] ?? "build/mavo");
const here = dirname(fileURLToPath(import.meta.url));
const only = process.argv[3];

// A process of the ended check (a web process, the keyring) may still be
// writing into its folder for a moment; that must not end the whole run.
function removeFolder(root) {
  try {
    rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch (e) {
    console.log(`     (could not remove ${root}: ${e.message})`);
  }
}

let failed = 0;
for (const file of readdirSync(here).filter((f) => f.endsWith(".e2e.mjs")).sort()) {
  if (only && !file.includes(only)) continue;
  const mod = await import(join(here, file));
  for (const [name, test] of Object.entries(mod.tests)) {
    const { root, env } = appFolders();
    const started = Date.now();
    try {
      await test({ binary, env, root });
      console.log(`ok   ${file} › ${name} (${Date.now() - started} ms)`);
    } catch (e) {
      failed++;
      console.log(`FAIL ${file} › ${name}\n     ${e.stack ?? e}`);
    } finally {
      removeFolder(root);
    }
  }
}
process.exit(failed ? 1 : 0);
