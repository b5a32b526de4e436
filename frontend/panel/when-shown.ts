/**
 * Runs `start` once the page is first visible: at once if it is, else when
 * its window is first shown. Returns the unsubscribe for a page still hidden.
 */
export function whenFirstShown(start: () => void, doc: Document = document): () => void {
  if (doc.visibilityState === "visible") {
    start();
    return () => {};
  }
  const shown = () => {
    if (doc.visibilityState !== "visible") return;
    doc.removeEventListener("visibilitychange", shown);
    start();
  };
  doc.addEventListener("visibilitychange", shown);
  return () => doc.removeEventListener("visibilitychange", shown);
}
