// A D-Bus session bus of a check's own, and the desktop services a check may
// start on it (a keyring, a notification service). Each stops with stop().
import { execFile, spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { waitFor } from "../webdriver.mjs";

const run = promisify(execFile);

function firstLine(stream) {
  return new Promise((resolve, reject) => {
    let text = "";
    stream.on("data", (chunk) => {
      text += chunk;
      const end = text.indexOf("\n");
      if (end >= 0) resolve(text.slice(0, end).trim());
    });
    stream.on("end", () => reject(new Error(`no line (got ${JSON.stringify(text)})`)));
  });
}

/** gdbus call on the bus of env; arguments follow "--" so that a negative number is not an option. */
export async function gdbus(env, dest, path, method, ...args) {
  const { stdout } = await run(
    "gdbus",
    ["call", "--session", "--dest", dest, "--object-path", path, "--method", method, "--", ...args],
    { env, timeout: 10000 },
  );
  return stdout.trim();
}

export async function nameOwned(env, name) {
  const out = await gdbus(env, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", name);
  return out === "(true,)";
}

/** A fresh session bus; env is the check's environment with the bus address in it. */
export async function startSessionBus(env) {
  const proc = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
    env,
    stdio: ["ignore", "pipe", "ignore"],
  });
  const address = await firstLine(proc.stdout);
  const children = [];
  return {
    env: { ...env, DBUS_SESSION_BUS_ADDRESS: address },
    /** Keeps a process started on this bus, to be stopped with it. */
    own(child) {
      children.push(child);
      return child;
    },
    async stop() {
      for (const child of children.reverse()) child.kill();
      proc.kill();
    },
  };
}

/**
 * gnome-keyring's Secret Service on the bus, in a keyring folder of its own,
 * unlocked with password (which makes its "login" collection, the default).
 */
export async function startKeyring(bus, root, password = "mavo-test") {
  const home = join(root, "keyring");
  mkdirSync(home, { recursive: true });
  const env = { ...bus.env, XDG_DATA_HOME: home };
  const daemon = bus.own(
    spawn("gnome-keyring-daemon", ["--foreground", "--unlock", "--components=secrets"], {
      env,
      stdio: ["pipe", "ignore", "ignore"],
    }),
  );
  daemon.stdin.end(password);
  await waitFor(() => nameOwned(bus.env, "org.freedesktop.secrets"), { what: "the Secret Service", timeout: 15000 });
  const login = "/org/freedesktop/secrets/collection/login";
  await waitFor(
    async () => (await gdbus(bus.env, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.ReadAlias", "default")).includes(login),
    { what: "the login collection", timeout: 15000 },
  );
  return {
    env,
    /** The gnome-keyring-daemon process. */
    daemon,
    /** The secret of the entry with these attributes, or null when there is none. */
    async lookup(attributes) {
      const args = ["lookup"];
      for (const [k, v] of Object.entries(attributes)) args.push(k, v);
      const { stdout } = await run("secret-tool", args, { env: bus.env, timeout: 10000 }).catch((e) =>
        e.code === 1 ? { stdout: null } : Promise.reject(e),
      );
      return stdout;
    },
    /** Stores an entry as secret-tool would write it, with these attributes. */
    async store(attributes, secret) {
      const args = ["store", "--label=Mavo test"];
      for (const [k, v] of Object.entries(attributes)) args.push(k, v);
      const child = spawn("secret-tool", args, { env: bus.env, stdio: ["pipe", "ignore", "pipe"] });
      let err = "";
      child.stderr.on("data", (d) => (err += d));
      child.stdin.end(secret);
      const code = await new Promise((r) => child.on("close", r));
      if (code !== 0) throw new Error(`secret-tool store failed: ${err}`);
    },
    lock: () => gdbus(bus.env, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock", `['${login}']`),
    async locked() {
      const out = await gdbus(bus.env, "org.freedesktop.secrets", login, "org.freedesktop.DBus.Properties.Get", "org.freedesktop.Secret.Collection", "Locked");
      return out.includes("true");
    },
  };
}
