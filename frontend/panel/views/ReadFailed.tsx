/** A list that could not be read: what failed, the database's reason, and a way to try again. */
export function ReadFailed({ what, reason, retry, className }: { what: string; reason: string; retry(): void; className: string }) {
  return (
    <div className={`error-box ${className}`} role="alert">
      <div>
        Mavo couldn't read {what}: {reason}
      </div>
      <button type="button" className="btn small" onClick={retry}>
        Try again
      </button>
    </div>
  );
}
