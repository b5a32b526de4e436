// The lines of the program's own code that a test reads for a rule over every
// text: sources only (no tests), with comments taken out, each line named by
// its file. Node only: tests alone import this.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";

function sources(folder: string, names: RegExp): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return entry.name === "node_modules" ? [] : sources(path, names);
    return names.test(entry.name) && !/[._]test\.\w+$/.test(entry.name) ? [path] : [];
  });
}

// Comments may say where a rule came from; only code reaches the user.
const withoutComments = (code: string) =>
  code.replace(/\/\*[\s\S]*?\*\//g, "").replace(/(^|[^:"'`\\])\/\/.*$/gm, "$1");

/** "file: line" for each line under `folders` (below `root`) of a file named like `names` that `keep` keeps. */
export function sourceLines(root: string, folders: readonly string[], names: RegExp, keep: (line: string) => boolean): string[] {
  return folders
    .flatMap((folder) => sources(join(root, folder), names))
    .flatMap((file) =>
      withoutComments(readFileSync(file, "utf8"))
        .split("\n")
        .filter(keep)
        .map((line) => `${relative(root, file)}: ${line.trim()}`),
    );
}
