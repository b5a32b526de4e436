/** The host's rule for "this machine": localhost, ::1 and 127.x.x.x. */
export function isLoopbackHost(host: string): boolean {
  let h = host;
  if (h.startsWith("[")) h = h.slice(1);
  if (h.endsWith("]")) h = h.slice(0, -1);
  h = h.toLowerCase();
  if (h === "localhost" || h === "::1") return true;
  const groups = h.split(".");
  // The host reads each group as a number up to 255; so must we, or the two disagree.
  return groups.length === 4 && groups[0] !== undefined && groups.every((g) => /^\d+$/.test(g) && Number(g) <= 255) && Number(groups[0]) === 127;
}

export type EndpointCheck = { ok: true; url: string } | { ok: false; reason: string };

/** What the host will accept as a custom endpoint, checked while the user types. */
export function validateEndpoint(url: string): EndpointCheck {
  const text = url.trim();
  let parsed: URL;
  try {
    parsed = new URL(text);
  } catch {
    return { ok: false, reason: "Enter a full URL, such as https://api.example.com/v1." };
  }
  if (parsed.username || parsed.password) return { ok: false, reason: "Put credentials in the API key field, not the URL." };
  if (parsed.protocol === "https:") return { ok: true, url: text };
  if (parsed.protocol === "http:" && isLoopbackHost(parsed.hostname)) return { ok: true, url: text };
  return { ok: false, reason: "Use https://, or http:// only for localhost." };
}

const LOCAL_BASE = /^http:\/\/(localhost|\[::1\]|[0-9.]+)(:\d+)?\/?$/i;

/**
 * Whether an Ollama address is this machine's, so that starting the server
 * here can help: http with no path, to any loopback host the host accepts.
 */
export function isLocalOllamaAddress(baseUrl: string): boolean {
  const match = LOCAL_BASE.exec(baseUrl);
  return match !== null && isLoopbackHost(match[1] ?? "");
}

/**
 * The Ollama address that background work (fact learning, summaries, screen
 * descriptions) may use: the configured one, or the default, only when it is
 * on this machine; null for a remote one, since that work promises that
 * nothing it reads leaves the computer.
 */
export function backgroundOllamaUrl(configured: string, fallback: string): string | null {
  const url = configured.trim() || fallback;
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return null;
  }
  if (parsed.protocol !== "http:" && parsed.protocol !== "https:") return null;
  return isLoopbackHost(parsed.hostname) ? url : null;
}
