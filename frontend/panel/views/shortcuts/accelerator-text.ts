// Stored shortcuts keep the portable modifier names ("CommandOrControl"); the
// page shows them as the keys on this keyboard, as every other page names them.
const CONTROL = /(^|\+)(CommandOrControl|CommandOrCtrl|CmdOrControl|CmdOrCtrl|Control)(?=\+|$)/gi;

export function shownAccelerator(stored: string): string {
  return stored.replace(CONTROL, "$1Ctrl");
}
