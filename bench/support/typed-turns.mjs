// Typed turns from inside the page, so the driver's own traffic stays out of
// what is measured.

// Runs in the page: `count` messages typed into the quick input from number
// `first` on, each once the previous reply has finished.
const TYPE_TURNS = `const [first, count, words, done] = arguments;
  const input = () => document.querySelector("input[aria-label='Message Mavo']");
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
  const idle = () => input() && !input().placeholder.includes("replying") && !input().disabled;
  const wait = (test, ms) => new Promise((resolve, reject) => {
    const until = Date.now() + ms;
    const poll = () => (test() ? resolve() : Date.now() > until ? reject(new Error("timed out")) : setTimeout(poll, 10));
    poll();
  });
  (async () => {
    for (let i = first; i < first + count; i++) {
      await wait(idle, 60000);
      setValue.call(input(), words + " " + i + ", how are you");
      input().dispatchEvent(new Event("input", { bubbles: true }));
      input().form.requestSubmit();
      await wait(() => !idle(), 5000).catch(() => undefined);
      await wait(idle, 60000);
    }
  })().then(() => done(null), (error) => done(String(error)));`;

/**
 * Types "<words> <n>, how are you" for n from first, count times, with the
 * quick input already open; resolves with null, or with why the turns stopped.
 */
export const typeTurns = (d, { first, count, words }) =>
  d.execAsync(TYPE_TURNS, [first, count, words]).catch((error) => String(error));
