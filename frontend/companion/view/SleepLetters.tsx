export function SleepLetters() {
  return (
    <div
      className="sleep-letters"
      role="img"
      aria-label="Mavo is asleep. Say Hi Mavo, click her, or send a message to wake her."
      title="Asleep — say “Hi Mavo”, click her or send a message"
    >
      <span>z</span>
      <span>z</span>
      <span>Z</span>
    </div>
  );
}
