import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { describeSave } from "./data/memory-rules";
import { PERMISSION_GROUPS, permissionLabel } from "./engine/tools";
import { PAGES, pagePath, type PageGroup } from "./pages";
import { PLATFORM_TEXTS } from "./platform-texts";
import { ProviderError } from "./providers/errors";
import { sourceLines } from "./testing/source-lines";
import { SearchError } from "./web/search";

const labels = (group: PageGroup) => Object.values(PAGES).filter((p) => p.group === group).map((p) => p.label);

/** Each "Settings → …" or "Mavo → …" in the text that doesn't go on with a page of that group. */
function strayPaths(text: string): string[] {
  const stray: string[] = [];
  for (const match of text.matchAll(/\b(Settings|Mavo) (?:→|\\u2192) ([^\n"`]*)/g)) {
    const [, group, rest] = match as unknown as [string, PageGroup, string];
    const named = labels(group).some((label) => rest === label || new RegExp(`^${escape(label)}(?![\\p{L}&])`, "u").test(rest));
    if (!named) stray.push(match[0]);
  }
  return stray;
}

const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

// A page named the way people say it rather than the sidebar ("in AI settings",
// "allowed in Actions").
const LOOSE_NAME =
  /\b(?:AI|cloud AI|voice|screen|memory|search|web search|awareness|actions|performance|shortcuts|personality|avatar|appearance) (?:settings|page)\b|\b(?:allowed|enable\w*) in (?:Actions|Voice|Screen)\b/i;

describe("pagePath", () => {
  it.each(Object.entries(PAGES))("%s reads as the sidebar has it", (id, page) => {
    expect(pagePath(id as keyof typeof PAGES)).toBe(`${page.group} → ${page.label}`);
  });

  it("goes on to a place on the page", () => {
    expect(pagePath("actions", permissionLabel("reminders"))).toBe("Settings → Actions & permissions → Reminders");
  });
});

// Sentences made from the settings or a failure, with the forms each takes.
const SENTENCES: [string, string][] = [
  ...(["not_configured", "auth"] as const).flatMap((code) =>
    (["tavily", "brave", "google"] as const).map((p): [string, string] => [`search ${p} ${code}`, new SearchError(p, code, "x").userMessage]),
  ),
  ["provider key rejected", new ProviderError("auth", "openai", "bad key", 401).userMessage],
  ["provider model missing", new ProviderError("model_not_found", "ollama", "gone", 404, undefined, "llama3.2").userMessage],
  ["no model chosen", new ProviderError("model_not_found", "ollama", "none", 404, undefined, "").userMessage],
  ["memory saved", describeSave({ status: "saved", item: { content: "I like tea" } } as Parameters<typeof describeSave>[0])],
  ["memory off", describeSave({ status: "disabled" } as Parameters<typeof describeSave>[0])],
  ["history kept", PLATFORM_TEXTS.historyStored],
  ["delete everything", PLATFORM_TEXTS.deleteEverything],
  ...PERMISSION_GROUPS.map((g): [string, string] => [`permission ${g.id}`, pagePath("actions", g.label)]),
];

describe("sentences that send the user to a page", () => {
  it.each(SENTENCES)("%s names it as the sidebar does", (_what, text) => {
    expect(strayPaths(text)).toEqual([]);
    expect(text).not.toMatch(LOOSE_NAME);
  });

  it("catch a page named another way", () => {
    expect(strayPaths("Allow it in Settings → Screen, or in Settings → Voice.")).toEqual([
      "Settings → Screen, or in Settings → Voice.",
    ]);
    expect(strayPaths("Turn it on in Settings → Screen help.")).toEqual([]);
    expect("Choose a model in AI settings first").toMatch(LOOSE_NAME);
  });
});

describe("the code's texts", () => {
  const front = join(__dirname, "..");
  const frontLines = (keep: (line: string) => boolean) => sourceLines(front, ["core", "companion", "panel"], /\.tsx?$/, keep);

  it("take page names from the table", () => {
    const written = frontLines((line) => /\b(?:Settings|Mavo) →/.test(line)).filter((line) => !line.startsWith("core/pages.ts:"));
    expect(written).toEqual([]);
    expect(frontLines((line) => line.includes("pagePath(")).length).toBeGreaterThan(20);
  });

  it("name no page the way people say it", () => {
    expect(frontLines((line) => LOOSE_NAME.test(line))).toEqual([]);
  });

  it("on the host, name only pages the sidebar has", () => {
    const hostLines = (keep: (line: string) => boolean) => sourceLines(join(front, ".."), ["src"], /\.(?:cpp|h)$/, keep);
    expect(hostLines((line) => strayPaths(line).length > 0)).toEqual([]);
    expect(hostLines((line) => line.includes("Settings →"))).not.toEqual([]);
  });
});
