#include "shell/bridge_script.h"

#include "core/json.h"
#include "plugins/opener_script.h"

namespace mavo {

std::string bridge_script(const std::string& label, const std::vector<std::string>& notices, bool tray_icon) {
  // Host-to-page half of the bridge. Frozen so a page script cannot swap the
  // delivery functions the host calls into. Each load picks its own
  // generation, so a stream still running for the page before a reload never
  // lands in the new page's channel of the same number. A navigate sent before
  // the page's router listens (a route asked for while the page still starts)
  // is kept for the first listener instead of being lost; so are the word that
  // a reloaded page was restarted and a change of the tray icon, which may
  // come before the page listens. Her page takes the chat commands: every one
  // sent while she still starts (a Continue clicked in History meanwhile) is
  // kept, in order, for her chat's listener; the panel keeps none, as it
  // never listens to them.
  return "(() => {\n"
         "  if (window.__MAVO__) return;\n"
         "  const channels = new Map();\n"
         "  const listeners = new Map();\n"
         "  const latched = new Set(['mavo://navigate', 'mavo://restarted', 'mavo://tray-icon']);\n"
         "  const pending = new Map();\n"
         "  const queued = new Set(" + std::string(label == "companion" ? "['mavo://chat-command']" : "[]") + ");\n"
         "  const waiting = new Map();\n"
         "  const KEPT = 50;\n"
         "  const generation = Date.now().toString(36) + Math.random().toString(36).slice(2, 10);\n"
         "  let next = 1;\n"
         "  const call = (fn, value) => { try { fn(value); } catch (e) { console.error(e); } };\n"
         "  const api = {\n"
         "    label: " + dump_json(label) + ",\n"
         "    notices: Object.freeze(" + dump_json(notices) + "),\n"
         "    trayIcon: " + (tray_icon ? "true" : "false") + ",\n"
         "    channel(onMessage) {\n"
         "      const id = next++;\n"
         "      channels.set(id, onMessage);\n"
         "      return '__CHANNEL__:' + generation + ':' + id;\n"
         "    },\n"
         "    closeChannel(ref) { channels.delete(Number(String(ref).split(':').pop())); },\n"
         "    listen(event, handler) {\n"
         "      let set = listeners.get(event);\n"
         "      if (!set) { set = new Set(); listeners.set(event, set); }\n"
         "      const entry = (e) => handler(e);\n"
         "      set.add(entry);\n"
         "      if (pending.has(event)) {\n"
         "        const payload = pending.get(event);\n"
         "        pending.delete(event);\n"
         "        Promise.resolve().then(() => { if (set.has(entry)) call(entry, { event, payload }); });\n"
         "      }\n"
         "      if (waiting.has(event)) {\n"
         "        const payloads = waiting.get(event);\n"
         "        waiting.delete(event);\n"
         "        Promise.resolve().then(() => { for (const payload of payloads) if (set.has(entry)) call(entry, { event, payload }); });\n"
         "      }\n"
         "      return () => { set.delete(entry); };\n"
         "    },\n"
         "    deliver(gen, id, message) {\n"
         "      if (gen !== generation) return;\n"
         "      const cb = channels.get(id);\n"
         "      if (cb) call(cb, message);\n"
         "    },\n"
         "    dispatch(event, payload) {\n"
         "      const set = listeners.get(event);\n"
         "      if (set && set.size > 0) for (const h of [...set]) call(h, { event, payload });\n"
         "      else if (latched.has(event)) pending.set(event, payload);\n"
         "      else if (queued.has(event)) {\n"
         "        const payloads = waiting.get(event) ?? [];\n"
         "        payloads.push(payload);\n"
         "        if (payloads.length > KEPT) payloads.shift();\n"
         "        waiting.set(event, payloads);\n"
         "      }\n"
         "    },\n"
         "  };\n"
         "  Object.defineProperty(window, '__MAVO__', { value: Object.freeze(api) });\n"
         "})();\n" +
         opener_page_script();
}

}  // namespace mavo
