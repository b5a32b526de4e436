// The real pointer (XTest through xdotool), as a person moves it, and where the
// companion window is while they do.
import { execFileSync } from "node:child_process";
import { callRaw, sleep, waitFor, WAIT_TIMEOUT } from "../webdriver.mjs";

export function hasXdotool() {
  try {
    execFileSync("xdotool", ["version"], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}

export const companionAt = (d) => callRaw(d, "plugin:window|outer_position", { label: "companion" }).then((r) => JSON.parse(r.text));

/** Where the companion stands once it has stopped moving (the first reports can come before it is placed). */
export async function settledAt(d, { timeout = 15000 } = {}) {
  let last = await companionAt(d);
  await waitFor(
    async () => {
      await sleep(300);
      const now = await companionAt(d);
      const still = now.x === last.x && now.y === last.y;
      last = now;
      return still;
    },
    { what: "the companion to stand still", timeout },
  );
  return last;
}

/** On her body: a press here reaches the character, not the clear space around her. */
export const GRIP = { x: 150, y: 320 };

/**
 * Presses at `from` (screen pixels) once the pointer has rested there
 * `hoverMs`, moves it by `by` in `steps` equal steps `stepMs` apart and lets
 * go there. Returns where it let go. With `taken`, the first step waits until
 * taken() says the drag has begun, nudging the pointer meanwhile: a loaded
 * machine may start the window's move long after the press, and a move begun
 * after the button is up is no drag.
 */
export async function dragPointer(env, from, by, { steps = 20, stepMs = 40, hoverMs = 200, taken } = {}) {
  const x11 = { env };
  const to = (x, y) => execFileSync("xdotool", ["mousemove", String(Math.round(x)), String(Math.round(y))], x11);
  to(from.x, from.y);
  await sleep(hoverMs);
  execFileSync("xdotool", ["mousedown", "1"], x11);
  const end = { x: from.x + by.x, y: from.y + by.y };
  try {
    for (let i = 1; i <= steps; i++) {
      to(from.x + (by.x * i) / steps, from.y + (by.y * i) / steps);
      await sleep(stepMs);
      if (i === 1 && taken) {
        let nudge = 0;
        await waitFor(
          async () => {
            if (await taken()) return true;
            nudge = 1 - nudge;
            to(from.x + (by.x * i) / steps + nudge, from.y + (by.y * i) / steps);
            return false;
          },
          { what: "the drag to begin", timeout: WAIT_TIMEOUT },
        );
      }
    }
  } finally {
    execFileSync("xdotool", ["mouseup", "1"], x11);
  }
  return end;
}

/** Drags the companion by her body by `by`; returns where she stands after it. */
export async function dragCompanion(d, env, by, pace) {
  const start = await settledAt(d);
  // Taken once she follows the pointer.
  const taken = async () => {
    const at = await companionAt(d);
    return at.x !== start.x || at.y !== start.y;
  };
  await dragPointer(env, { x: start.x + GRIP.x, y: start.y + GRIP.y }, by, { ...pace, taken });
  return settledAt(d);
}
