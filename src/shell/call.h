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

// The page bridge writes a channel reference as "__CHANNEL__:<n>"; nothing
// when the value is not one.
std::optional<std::uint64_t> channel_id(const json& value);

// A one-way stream of JSON messages to the page that made the call.
class Channel {
 public:
  Channel(App& app, std::string window, std::uint64_t id) : m_app(app), m_window(std::move(window)), m_id(id) {}
  // Any thread; messages reach the page in the order sent.
  void send(const json& message) const;
  std::uint64_t id() const { return m_id; }
  const std::string& window() const { return m_window; }

 private:
  App& m_app;
  std::string m_window;
  std::uint64_t m_id;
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
