#pragma once
// The tray's lines in the log, as trays come and go: one line each time
// another tray holds the icon, and one each time none does, with why; never
// two for one change, and every loss told, the first and every later one.
#include <functional>
#include <string>

namespace mavo::platform::gtk {

class TrayLog {
 public:
  explicit TrayLog(std::function<void(const std::string& line)> write) : m_write(std::move(write)) {}
  // A tray holds the icon now; holder says which ("in the XEmbed tray of trayer (pid 812)").
  void held(const std::string& holder);
  // No tray holds it now, and why.
  void none(const std::string& why);

 private:
  std::function<void(const std::string&)> m_write;
  enum class State { unknown, held, none } m_state = State::unknown;
  std::string m_holder;  // while held
};

}  // namespace mavo::platform::gtk
