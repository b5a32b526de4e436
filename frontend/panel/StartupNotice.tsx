import { useEffect, useState } from "react";
import { startupNotices, useHost } from "../core";

/**
 * On a first run the panel is the first window the user sees, so it tells
 * them, once, what went wrong at the start: a settings file set aside, a
 * database that cannot be used. Once onboarded, the companion does.
 */
export function StartupNotice() {
  const host = useHost();
  const [notices, setNotices] = useState<string[]>([]);
  useEffect(() => {
    if (host.settings.get().onboardingComplete) return;
    let active = true;
    void (async () => {
      let databaseError: unknown;
      try {
        await (await host.openDb()).select("SELECT count(*) AS n FROM sqlite_master");
      } catch (error) {
        databaseError = error;
      }
      if (active) setNotices(startupNotices(host, databaseError));
    })();
    return () => {
      active = false;
    };
  }, [host]);
  if (notices.length === 0) return null;
  return (
    <div className="info-box startup-notice" role="status" data-testid="startup-notice">
      {notices.map((notice) => (
        <p key={notice}>{notice}</p>
      ))}
    </div>
  );
}
