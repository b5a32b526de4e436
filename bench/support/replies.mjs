// The scripted model's replies the soak benches type against.

/** The same plain reply every turn. */
export const PLAIN = () => "Hello from Ollama — ok ✓";

// Each turn other characters, as replies in these scripts would bring: twelve
// CJK ideographs, a few kana and hangul, an emoji.
const cjk = (n, from, count, span) => Array.from({ length: count }, (_, i) => String.fromCodePoint(from + ((n * count + i) % span))).join("");
const EMOJI = ["😀", "🎉", "🌸", "🍣", "🚀", "🐱", "🌍", "🎵", "💡", "🍀", "😴", "🤖"];

/** Reply n in other scripts: accented Latin, Chinese, Japanese, Korean and an emoji. */
export const SCRIPTS = (n) =>
  `Ünïcödé ok — ${cjk(n, 0x4e00, 12, 20000)}、${cjk(n, 0x3041, 4, 80)} ${cjk(n, 0xac00, 4, 11000)} ${EMOJI[n % EMOJI.length]} ✓`;
