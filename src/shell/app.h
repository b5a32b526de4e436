#pragma once
// The assembled application: the desktop, the task runtime, the managed
// states, the command dispatcher and the plugins.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/state_registry.h"
#include "platform/platform.h"
#include "shell/config.h"
#include "shell/dispatcher.h"
#include "shell/plugins.h"
#include "shell/runtime.h"
#include "shell/workers.h"

namespace mavo {

class App {
 public:
  App(platform::Desktop& desktop, const AppConfig& config) : m_desktop(desktop), m_config(config) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  platform::Desktop& desktop() { return m_desktop; }
  const AppConfig& config() const { return m_config; }
  Runtime& runtime() { return m_runtime; }
  StateRegistry& states() { return m_states; }
  Dispatcher& dispatcher() { return m_dispatcher; }
  PluginRegistry& plugins() { return m_plugins; }
  Workers& workers() { return m_workers; }

  // Any thread. Sends a named event to every window, or to the one labelled target.
  void emit(const std::string& event, const json& payload, std::optional<std::string> target = std::nullopt);
  // Any thread. One channel message to the page in window; dropped if the
  // window is gone, and by the page when the channel is of an earlier load.
  void deliver(const std::string& window, const ChannelAddress& channel, const json& message);

 private:
  platform::Desktop& m_desktop;
  const AppConfig& m_config;
  StateRegistry m_states;
  Dispatcher m_dispatcher;
  PluginRegistry m_plugins;
  Workers m_workers;
  Runtime m_runtime;  // last: its workers stop before the rest goes away
};

}  // namespace mavo
