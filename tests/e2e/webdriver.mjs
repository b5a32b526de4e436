// A small WebDriver client for WebKitWebDriver, enough to drive Mavo's own views.
import { spawn } from "node:child_process";
import { createServer } from "node:net";
import { chmodSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export async function freePort() {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
    s.on("error", reject);
  });
}

// The processes started by parent (WebKitWebDriver starts the app), by parent id.
export function childPids(parent) {
  return readdirSync("/proc")
    .filter((e) => /^\d+$/.test(e))
    .filter((e) => {
      try {
        const stat = readFileSync(`/proc/${e}/stat`, "utf8");
        return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]) === parent;
      } catch {
        return false;
      }
    })
    .map(Number);
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Bounds of the waits every check makes on the app's start, set for a heavily
// loaded machine (a start there takes many seconds; a quiet one, about one).
export const START_TIMEOUT = 90000;

// The least bound of any wait: what takes a second on a quiet machine (a lazy
// page's first render, a window shown, a file written) takes tens of seconds with
// every core busy twice over. A passing check waits only as long as it needs, so
// the bound costs nothing there; a shorter timeout a check names is raised to it.
export const WAIT_TIMEOUT = 60000;

// The app's own lines in a log (the host's "mavo: ..." lines and the
// toolkit's fatal errors), so that a failed check says what the app said:
// which page's web process ended and when, a restart after a crash.
export function appLines(log, limit = 40) {
  const lines = log.split("\n").filter((l) => /^mavo: |\bERROR \*\*|CRITICAL \*\*/.test(l));
  return lines.slice(-limit);
}

async function sayingWhatTheAppSaid(work, log) {
  try {
    return await work();
  } catch (error) {
    const lines = appLines(log());
    if (lines.length && error instanceof Error) {
      const said = `\n     the app said:\n       ${lines.join("\n       ")}`;
      // The runner prints the stack, whose text is made from the message when first read.
      const stack = error.stack;
      error.message += said;
      if (stack) error.stack = stack + said;
    }
    throw error;
  }
}

export async function waitFor(check, { timeout = WAIT_TIMEOUT, interval = 100, what = "condition" } = {}) {
  const end = Date.now() + Math.max(timeout, WAIT_TIMEOUT);
  let last;
  while (Date.now() < end) {
    try {
      last = await check();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    await sleep(interval);
  }
  throw new Error(`timed out waiting for ${what} (last: ${last instanceof Error ? last.message : JSON.stringify(last)})`);
}

export class Driver {
  static async start(env) {
    const port = await freePort();
    const proc = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: ["ignore", "ignore", "pipe"] });
    let log = "";
    proc.stderr.on("data", (d) => (log += d));
    const driver = new Driver(`http://127.0.0.1:${port}`, proc, () => log);
    await waitFor(() => driver.raw("GET", "/status").then((r) => r.value?.ready), {
      what: "WebKitWebDriver",
      timeout: START_TIMEOUT,
    });
    return driver;
  }

  constructor(base, proc, log) {
    this.base = base;
    this.proc = proc;
    this.log = log;
    this.session = null;
  }

  async raw(method, path, body) {
    const res = await fetch(this.base + path, {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return res.json();
  }

  async cmd(method, path, body) {
    const r = await this.raw(method, `/session/${this.session}${path}`, body);
    if (r.value && r.value.error) throw new Error(`${r.value.error}: ${r.value.message}`);
    return r.value;
  }

  async newSession(binary, args) {
    const r = await this.raw("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args } } },
    });
    if (!r.value || r.value.error) throw new Error(`session failed: ${JSON.stringify(r.value)}\n${this.log()}`);
    this.session = r.value.sessionId;
    return r.value;
  }

  exec(script, args = []) {
    return this.cmd("POST", "/execute/sync", { script, args });
  }
  execAsync(script, args = []) {
    return this.cmd("POST", "/execute/async", { script, args });
  }
  handles() {
    return this.cmd("GET", "/window/handles");
  }
  switchTo(handle) {
    return this.cmd("POST", "/window", { handle });
  }

  // Ends the session and makes sure the app it started is gone, so the next
  // test never meets its windows or its key grabs.
  async stop() {
    const apps = childPids(this.proc.pid);
    if (this.session) await this.raw("DELETE", `/session/${this.session}`).catch(() => {});
    this.proc.kill();
    const alive = (pid) => {
      try {
        process.kill(pid, 0);
        return true;
      } catch {
        return false;
      }
    };
    for (let i = 0; i < 30 && apps.some(alive); i++) await sleep(100);
    for (const pid of apps.filter(alive)) process.kill(pid, "SIGKILL");
  }
}

// Starts Mavo under WebDriver with the test's folders, waits for the companion
// page and its bridge, runs fn(driver), and always ends the session.
export async function withApp({ binary, env }, fn) {
  const driver = await Driver.start(env);
  try {
    await sayingWhatTheAppSaid(async () => {
      await driver.newSession(binary, ["--automation"]);
      await waitFor(() => driver.exec("return document.readyState === 'complete' && !!window.__MAVO__"), {
        what: "the companion page",
        timeout: START_TIMEOUT,
      });
      await fn(driver);
    }, driver.log);
  } finally {
    await driver.stop();
  }
}

// Starts Mavo itself with WebKit's remote inspector on and a driver that
// attaches to it, so that a session can be made again once the one before is
// gone (a web process that dies ends the session driving its pages). Runs
// fn(driver, {app, reattach}); reattach() opens a new session on the same
// running Mavo; ended is a promise of how Mavo ended ({code, signal}); log()
// is what it wrote so far. Mavo and the driver always end with it. With
// alongside, that many more copies are launched in the same moment (the
// session reaches whichever of them runs on); fn then gets them as others,
// each {app, ended}.
export async function withAttachedApp({ binary, env, alongside = 0 }, fn) {
  const inspector = `127.0.0.1:${await freePort()}`;
  const launch = () => {
    const proc = spawn(binary, ["--automation"], { env: { ...env, WEBKIT_INSPECTOR_SERVER: inspector }, stdio: ["ignore", "ignore", "pipe"] });
    const copy = { proc, log: "", ended: new Promise((r) => proc.once("exit", (code, signal) => r({ code, signal }))) };
    proc.stderr.on("data", (d) => (copy.log += d));
    return copy;
  };
  const copies = Array.from({ length: 1 + alongside }, launch);
  const { proc: app, ended } = copies[0];
  const others = copies.slice(1).map(({ proc, ended }) => ({ app: proc, ended }));
  const appLog = () => copies.map((c) => c.log).join("");
  const port = await freePort();
  // The driver keeps a session that ended with its pages as active; a new one replaces it.
  const proc = spawn("WebKitWebDriver", [`--port=${port}`, `--target=${inspector}`, "--replace-on-new-session"], {
    env,
    stdio: ["ignore", "ignore", "pipe"],
  });
  let log = "";
  proc.stderr.on("data", (d) => (log += d));
  const driver = new Driver(`http://127.0.0.1:${port}`, proc, () => `${log}\n${appLog()}`);
  const reattach = async () => {
    await waitFor(
      async () => {
        const r = await driver.raw("POST", "/session", { capabilities: { alwaysMatch: { "webkitgtk:browserOptions": {} } } });
        if (!r.value || r.value.error) return false;
        driver.session = r.value.sessionId;
        return true;
      },
      { what: "a session on the running Mavo", timeout: START_TIMEOUT, interval: 250 },
    );
  };
  try {
    await sayingWhatTheAppSaid(async () => {
      await waitFor(() => driver.raw("GET", "/status").then((r) => r.value?.ready), {
        what: "WebKitWebDriver",
        timeout: START_TIMEOUT,
      });
      await reattach();
      await waitFor(() => driver.exec("return document.readyState === 'complete' && !!window.__MAVO__"), {
        what: "the companion page",
        timeout: START_TIMEOUT,
      });
      await fn(driver, { app, reattach, ended, log: appLog, others });
    }, appLog);
  } finally {
    if (driver.session) await driver.raw("DELETE", `/session/${driver.session}`).catch(() => {});
    proc.kill();
    for (const copy of copies) {
      if (copy.proc.exitCode === null && copy.proc.signalCode === null) copy.proc.kill("SIGTERM");
      const gone = await Promise.race([copy.ended.then(() => true), sleep(3000).then(() => false)]);
      if (!gone && copy.proc.exitCode === null) copy.proc.kill("SIGKILL");
    }
  }
}

// Switches the driver to the panel's view (the companion's is the first one).
// Switches the driver to the view whose page has the given label ("panel", "companion").
export async function pageView(d, wanted, { timeout = WAIT_TIMEOUT } = {}) {
  for (const handle of await d.handles()) {
    await d.switchTo(handle);
    const label = await waitFor(() => d.exec("return window.__MAVO__ && window.__MAVO__.label"), { what: "a page", timeout });
    if (label === wanted) return;
  }
  throw new Error(`no ${wanted} view`);
}

export const panelView = (d, options) => pageView(d, "panel", options);

// One host call from inside the page, as the host object makes it: {status, text}.
export function callRaw(driver, name, body = {}) {
  return driver.execAsync(
    `const [name, body, done] = arguments;
     fetch("ipc://localhost/" + encodeURIComponent(name), {
       method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body),
     }).then(async (r) => done({ status: r.status, text: await r.text() }), (e) => done({ status: 0, text: String(e) }));`,
    [name, body],
  );
}

// Writes settings.json as the store writes it ({"settings": {...}}), before the app starts.
export function seedSettings(env, settings) {
  const folder = join(env.XDG_DATA_HOME, "app.mavo.companion");
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, "settings.json"), JSON.stringify({ settings }, null, 2));
}

// A fresh set of the app's folders (runtime, data, config, home) under one
// temporary root, so runs never share a lock, settings or a database.
export function appFolders(prefix = "mavo-e2e-") {
  const root = mkdtempSync(join(tmpdir(), prefix));
  const runtime = join(root, "run");
  mkdirSync(runtime);
  chmodSync(runtime, 0o700);
  const env = {
    ...process.env,
    XDG_RUNTIME_DIR: runtime,
    XDG_DATA_HOME: join(root, "data"),
    XDG_CONFIG_HOME: join(root, "config"),
    HOME: root,
  };
  return { root, env };
}
