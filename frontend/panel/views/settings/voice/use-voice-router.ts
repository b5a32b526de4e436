import { useEffect, useMemo } from "react";
import type { HostApi } from "../../../../core";
import { createVoiceRouter, type VoiceRouter } from "../../../../core/tts";

/**
 * The voices Mavo speaks with, listed and previewed the way the companion
 * picks and plays them; one router a host, let go when the page is left.
 */
export function useVoiceRouter(host: HostApi): VoiceRouter {
  // Its stops stay in this page: the host's cancel would also end the companion's speech.
  const router = useMemo(
    () => createVoiceRouter(host.voices, () => host.settings.get().voice.ttsEngine, { cancelsAtHost: false }).router,
    [host],
  );
  useEffect(() => () => router.dispose(), [router]);
  return router;
}
