#pragma once
// What one page call looks like to the dispatcher and the plugins.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/json.h"
#include "core/result.h"

namespace mavo {

class App;

// A channel of one page load. The page bridge numbers channels from 1 on every
// load, so the number alone could name a channel of a reloaded page; the
// load's generation tells them apart.
struct ChannelAddress {
  std::string generation;  // letters and digits, chosen by the page at each load
  std::uint64_t id = 0;
};

// The page bridge writes a channel reference as "__CHANNEL__:<generation>:<n>";
// nothing when the value is not one.
std::optional<ChannelAddress> channel_id(const json& value);

// A one-way stream of JSON messages to the page that made the call.
class Channel {
 public:
  Channel(App& app, std::string window, ChannelAddress ref) : m_app(app), m_window(std::move(window)), m_ref(std::move(ref)) {}
  // Any thread; messages reach the page in the order sent, and a page loaded
  // since drops them.
  void send(const json& message) const;
  std::uint64_t id() const { return m_ref.id; }
  const std::string& window() const { return m_window; }

 private:
  App& m_app;
  std::string m_window;
  ChannelAddress m_ref;
};

struct Reply {
  json value;                        // the JSON result (null for none)
  std::optional<std::string> bytes;  // raw bytes instead (a WAV file)

  Reply() = default;
  Reply(json v) : value(std::move(v)) {}
  static Reply raw(std::string data) {
    Reply r;
    r.bytes = std::move(data);
    return r;
  }
};

using CallResult = Result<Reply>;
// Answers a call once; safe from any thread.
using Respond = std::function<void(CallResult)>;

struct Call {
  std::string name;
  std::variant<json, std::string> payload;  // argument object, or raw body bytes
  std::map<std::string, std::string> headers;
  std::string window;  // label of the calling window
};

// The arguments of one command after the argument table has accepted them.
struct Args {
  json values = json::object();
  std::map<std::string, std::shared_ptr<Channel>> channels;
  std::string raw;  // the raw body of the audio commands
  bool has_raw = false;  // the call sent raw bytes, not a JSON argument
  std::map<std::string, std::string> headers;

  bool has(const std::string& key) const { return values.contains(key) && !values[key].is_null(); }
  std::string text(const std::string& key) const { return values.at(key).get<std::string>(); }
  std::optional<std::string> opt_text(const std::string& key) const {
    return has(key) ? std::optional(values.at(key).get<std::string>()) : std::nullopt;
  }
  bool boolean(const std::string& key) const { return values.at(key).get<bool>(); }
};

struct CommandContext {
  App& app;
  std::string window;
};

}  // namespace mavo
