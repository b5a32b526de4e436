/** The lines a child process writes to its standard output, as they come. */
export function outputLines(proc) {
  const lines = [];
  let rest = "";
  proc.stdout.on("data", (chunk) => {
    rest += chunk;
    const parts = rest.split("\n");
    rest = parts.pop();
    lines.push(...parts);
  });
  return lines;
}
