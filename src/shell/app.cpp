/*
 * Carries messages from the host to its pages and routes plugin calls to their handlers. Events
 * and channel messages are turned into JSON text on the calling thread, then posted to the main
 * loop, where the windows are looked up and called. The channel address parsed from a page's
 * reference is sent back with each message, so the page can match it to its own load. Plugin
 * operations run either at once on the caller's thread or as a task on the runtime.
 */
#include "shell/app.h"

#include <cctype>
#include <charconv>

#include "shell/guarded.h"

namespace mavo {

void Channel::send(const json& message) const { m_app.deliver(m_window, m_ref, message); }

// "__CHANNEL__:k3f9:7" gives generation "k3f9" and id 7. Anything malformed gives nothing.
std::optional<ChannelAddress> channel_id(const json& value) {
  static constexpr std::string_view prefix = "__CHANNEL__:";
  if (!value.is_string()) return std::nullopt;
  std::string_view s = value.get_ref<const std::string&>();
  if (!s.starts_with(prefix)) return std::nullopt;
  s.remove_prefix(prefix.size());
  const auto colon = s.find(':');
  // With the prefix gone, colon equals the generation's length, which must be 1 to 32.
  if (colon == 0 || colon == std::string_view::npos || colon > 32) return std::nullopt;
  ChannelAddress ref;
  ref.generation = std::string(s.substr(0, colon));
  for (char c : ref.generation)
    if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
  s.remove_prefix(colon + 1);
  // The number must fill the rest: "7x" stops early and an overflowing one sets ec, so both are
  // refused.
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), ref.id);
  if (s.empty() || ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return ref;
}

void App::emit(const std::string& event, const json& payload, std::optional<std::string> target) {
  std::string args = "[" + dump_json(event) + "," + dump_json(payload) + "]";
  m_desktop.post_to_main([this, args = std::move(args), target = std::move(target)] {
    for (auto* w : m_desktop.windows())
      if (!target || w->label() == *target) w->call_bridge("dispatch", args);
  });
}

namespace {
// Stream events name their kind first ({"type": ..., ...}); the JSON object
// type keeps keys sorted, so "type" is written ahead of the rest here.
std::string dump_message(const json& message) {
  // From here on at least one other key remains, so the comma written below always has something
  // after it.
  if (!message.is_object() || !message.contains("type") || message.size() < 2) return dump_json(message);
  json rest = message;
  rest.erase("type");
  std::string tail = dump_json(rest);
  // Dropping the tail's opening brace joins the two parts: {"data":1,"type":"x"} becomes
  // {"type":"x","data":1}.
  return "{\"type\":" + dump_json(message["type"]) + "," + tail.substr(1);
}
}  // namespace

void App::deliver(const std::string& window, const ChannelAddress& channel, const json& message) {
  std::string args = "[" + dump_json(channel.generation) + "," + std::to_string(channel.id) + "," +
                     dump_message(message) + "]";
  m_desktop.post_to_main([this, window, args = std::move(args)] {
    if (auto* w = m_desktop.window(window)) w->call_bridge("deliver", args);
  });
}

bool PluginRegistry::invoke(const std::string& plugin, const std::string& op, json args, App& app,
                            const std::string& window, Respond respond) const {
  auto it = m_ops.find(plugin + "|" + op);
  // False means respond was not called, so the caller still owes the answer.
  if (it == m_ops.end()) return false;
  const Op& o = it->second;
  if (o.sync) {
    CommandContext ctx{app, window};
    respond(guarded("plugin:" + plugin + "|" + op, [&] { return o.sync(args, ctx); }));
    return true;
  }
  // The task may outlive this call, so it holds its own copies of the handler, window label and
  // respond.
  app.runtime().spawn([&app, fn = o.async, name = "plugin:" + plugin + "|" + op, args = std::move(args), window,
                       respond]() mutable {
    respond_guarded(name, respond, [&] { fn(std::move(args), CommandContext{app, window}, respond); });
  });
  return true;
}

}  // namespace mavo
