// An approved app's name as the user and the model see it. Entries added by
// an earlier version carry the desktop entry's file name ("calculator.desktop").

/** The name shown and listed to the model: without a desktop entry's file ending. */
export function appDisplayName(name: string): string {
  return name.replace(/\.desktop$/i, "");
}

/** Whether the name the model asked for is this entry's, ignoring case. */
export function namesApp(entryName: string, wanted: string): boolean {
  return appDisplayName(entryName).toLowerCase() === appDisplayName(wanted.trim()).toLowerCase();
}
