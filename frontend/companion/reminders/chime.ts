type AudioContextClass = new () => AudioContext;

/** Two soft sine tones, 880 Hz and then 1,318.5 Hz; silent where there is no audio output. */
export function playChime(volume = 0.15): void {
  try {
    const Context = (globalThis as { AudioContext?: AudioContextClass }).AudioContext;
    if (!Context) return;
    const context = new Context();
    const start = context.currentTime;
    for (const [frequency, offset] of [
      [880, 0],
      [1318.5, 0.18],
    ] as const) {
      const at = start + offset;
      const oscillator = context.createOscillator();
      const gain = context.createGain();
      oscillator.type = "sine";
      oscillator.frequency.value = frequency;
      gain.gain.setValueAtTime(0, at);
      gain.gain.linearRampToValueAtTime(volume, at + 0.02);
      gain.gain.exponentialRampToValueAtTime(0.0001, at + 0.5);
      oscillator.connect(gain).connect(context.destination);
      oscillator.start(at);
      oscillator.stop(at + 0.55);
    }
    setTimeout(() => void context.close().catch(() => undefined), 1200);
  } catch {
    // No audio output: the reminder still shows and speaks.
  }
}
