#include "shell/app.h"

#include <charconv>

#include "plugins/opener_script.h"

namespace mavo {

void Channel::send(const json& message) const { m_app.deliver(m_window, m_id, message); }

std::optional<std::uint64_t> channel_id(const json& value) {
  static constexpr std::string_view prefix = "__CHANNEL__:";
  if (!value.is_string()) return std::nullopt;
  const auto& s = value.get_ref<const std::string&>();
  if (s.size() <= prefix.size() || s.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  std::uint64_t id = 0;
  auto [ptr, ec] = std::from_chars(s.data() + prefix.size(), s.data() + s.size(), id);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return id;
}

void App::emit(const std::string& event, const json& payload, std::optional<std::string> target) {
  std::string script = "window.__MAVO__&&window.__MAVO__.dispatch(" + dump_json(event) + "," + dump_json(payload) + ")";
  m_desktop.post_to_main([this, script = std::move(script), target = std::move(target)] {
    for (auto* w : m_desktop.windows())
      if (!target || w->label() == *target) w->eval_script(script);
  });
}

namespace {
// Stream events name their kind first ({"type": ..., ...}); the JSON object
// type keeps keys sorted, so "type" is written ahead of the rest here.
std::string dump_message(const json& message) {
  if (!message.is_object() || !message.contains("type") || message.size() < 2) return dump_json(message);
  json rest = message;
  rest.erase("type");
  std::string tail = dump_json(rest);
  return "{\"type\":" + dump_json(message["type"]) + "," + tail.substr(1);
}
}  // namespace

void App::deliver(const std::string& window, std::uint64_t channel, const json& message) {
  std::string script =
      "window.__MAVO__&&window.__MAVO__.deliver(" + std::to_string(channel) + "," + dump_message(message) + ")";
  m_desktop.post_to_main([this, window, script = std::move(script)] {
    if (auto* w = m_desktop.window(window)) w->eval_script(script);
  });
}

std::string App::bridge_script(const std::string& label) {
  // Host-to-page half of the bridge. Frozen so a page script cannot swap the
  // delivery functions the host calls into.
  return "(() => {\n"
         "  if (window.__MAVO__) return;\n"
         "  const channels = new Map();\n"
         "  const listeners = new Map();\n"
         "  let next = 1;\n"
         "  const call = (fn, value) => { try { fn(value); } catch (e) { console.error(e); } };\n"
         "  const api = {\n"
         "    label: " + dump_json(label) + ",\n"
         "    channel(onMessage) { const id = next++; channels.set(id, onMessage); return '__CHANNEL__:' + id; },\n"
         "    closeChannel(ref) { channels.delete(Number(String(ref).split(':')[1])); },\n"
         "    listen(event, handler) {\n"
         "      let set = listeners.get(event);\n"
         "      if (!set) { set = new Set(); listeners.set(event, set); }\n"
         "      const entry = (e) => handler(e);\n"
         "      set.add(entry);\n"
         "      return () => { set.delete(entry); };\n"
         "    },\n"
         "    deliver(id, message) { const cb = channels.get(id); if (cb) call(cb, message); },\n"
         "    dispatch(event, payload) {\n"
         "      const set = listeners.get(event);\n"
         "      if (set) for (const h of [...set]) call(h, { event, payload });\n"
         "    },\n"
         "  };\n"
         "  Object.defineProperty(window, '__MAVO__', { value: Object.freeze(api) });\n"
         "})();\n" +
         opener_page_script();
}

bool PluginRegistry::invoke(const std::string& plugin, const std::string& op, json args, App& app,
                            const std::string& window, Respond respond) const {
  auto it = m_ops.find(plugin + "|" + op);
  if (it == m_ops.end()) return false;
  const Op& o = it->second;
  if (o.sync) {
    CommandContext ctx{app, window};
    CallResult result = fail("Something went wrong inside Mavo. Please try again.");
    try {
      result = o.sync(args, ctx);
    } catch (const std::exception&) {
    }
    respond(std::move(result));
    return true;
  }
  app.runtime().spawn([&app, fn = o.async, args = std::move(args), window, respond]() mutable {
    try {
      fn(std::move(args), CommandContext{app, window}, respond);
    } catch (const std::exception&) {
      respond(fail("Something went wrong inside Mavo. Please try again."));
    }
  });
  return true;
}

}  // namespace mavo
