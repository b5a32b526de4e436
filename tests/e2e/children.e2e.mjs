// What the programs she starts inherit, on the real app: stand-ins on PATH
// (Ollama), on the approved list (an app) and as the user's browser (a
// desktop entry the link's scheme opens) note the descriptors and the
// environment they were started with. Each gets the standard streams only and
// the environment she was started with, none of what was set for her own run
// (how her pages are painted, which would make the user's browser paint so).
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { callRaw, childPids, seedSettings, waitFor, withApp } from "./webdriver.mjs";

const HERS = ["WEBKIT_SKIA_ENABLE_CPU_RENDERING", "MAVO_GL_RENDERER", "MAVO_OWN_VARIABLES"];

/**
 * A program at `path` that notes, under `notes`, its descriptors (listed before
 * any redirection of its own) and its environment, then stays until "go" is
 * there (Ollama runs on after a start).
 */
function standIn(path, notes, name) {
  writeFileSync(
    path,
    `#!/bin/sh\necho $$ > "${notes}/pid-${name}"\nexec > "${notes}/fds-${name}"\nls -l /proc/$$/fd\n` +
      `env -0 > "${notes}/env-${name}"\n: > "${notes}/done-${name}"\n` +
      `i=0; while [ ! -e "${notes}/go" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i + 1)); done\n`,
  );
  chmodSync(path, 0o755);
}

/** What the stand-in noted: its descriptors beyond 0-2 (not its own script) and its environment. */
function noted(notes, name, script) {
  const fds = readFileSync(join(notes, `fds-${name}`), "utf8")
    .split("\n")
    .map((line) => line.match(/ (\d+) -> (.*)$/))
    .filter((m) => m && Number(m[1]) > 2 && m[2] !== script)
    .map((m) => `${m[1]} -> ${m[2]}`);
  const env = Object.fromEntries(
    readFileSync(join(notes, `env-${name}`), "utf8")
      .split("\0")
      .filter(Boolean)
      .map((e) => [e.slice(0, e.indexOf("=")), e.slice(e.indexOf("=") + 1)]),
  );
  return { fds, env };
}

export const tests = {
  async "the model server, an approved app and the browser get only the standard streams and her start's environment"(ctx) {
    const notes = join(ctx.root, "notes");
    const bin = join(ctx.root, "bin");
    const apps = join(ctx.env.XDG_DATA_HOME, "applications");
    for (const dir of [notes, bin, apps, ctx.env.XDG_CONFIG_HOME]) mkdirSync(dir, { recursive: true });
    const scripts = { ollama: join(bin, "ollama"), app: join(bin, "stand-in-app"), browser: join(bin, "stand-in-browser") };
    for (const [name, path] of Object.entries(scripts)) standIn(path, notes, name);
    writeFileSync(
      join(apps, "stand-in-browser.desktop"),
      `[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=${scripts.browser} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
    );
    writeFileSync(
      join(ctx.env.XDG_CONFIG_HOME, "mimeapps.list"),
      "[Default Applications]\nx-scheme-handler/https=stand-in-browser.desktop\nx-scheme-handler/http=stand-in-browser.desktop\n",
    );
    seedSettings(ctx.env, { onboardingComplete: true, tools: { approvedApps: [{ name: "Stand-in", path: scripts.app }] } });
    const env = { ...ctx.env, PATH: `${bin}:${ctx.env.PATH}`, MAVO_E2E_AT_START: "kept" };
    for (const name of HERS) delete env[name];
    try {
      await withApp({ ...ctx, env }, async (d) => {
        // Her run has variables of its own to keep from them: the renderer her launcher asked for at least.
        const host = childPids(d.proc.pid).find((pid) => readFileSync(`/proc/${pid}/comm`, "utf8").trim() === "mavo");
        const own = readFileSync(`/proc/${host}/environ`, "utf8").split("\0").find((e) => e.startsWith("MAVO_OWN_VARIABLES="));
        assert.match(own ?? "", /MAVO_GL_RENDERER/);
        const said = await callRaw(d, "ollama_start", {});
        assert.equal(said.status, 200, said.text);
        assert.equal(said.text, "true");
        const app = await callRaw(d, "launch_approved_app", { path: scripts.app });
        assert.equal(app.status, 200, app.text);
        const link = await callRaw(d, "open_web", { url: "https://example.org/page" });
        assert.equal(link.status, 200, link.text);
        for (const name of Object.keys(scripts))
          await waitFor(() => existsSync(join(notes, `done-${name}`)), { what: `the ${name} stand-in's notes` });
      });
      for (const [name, script] of Object.entries(scripts)) {
        const { fds, env: got } = noted(notes, name, script);
        assert.deepEqual(fds, [], `${name} inherited descriptors beyond 0-2`);
        assert.equal(got.MAVO_E2E_AT_START, "kept", `${name} lacks her start's environment`);
        for (const hers of HERS) assert.equal(got[hers], undefined, `${name} got ${hers}=${got[hers]}`);
      }
    } finally {
      writeFileSync(join(notes, "go"), "");
    }
  },
};
