#pragma once
// Starting programs and looking at files, for the commands that open Ollama
// and the user's approved applications.
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"

namespace mavo::platform {

enum class FileKind { Missing, Regular, Other };

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Any thread. What is at the path (symbolic links followed).
  virtual FileKind kind(const std::string& path) const = 0;
  virtual bool executable(const std::string& path) const = 0;
  // Starts the program detached (own session, standard streams on /dev/null)
  // with an argument vector, never through a shell; not waited for. Fails with
  // the system's error text.
  virtual Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args) = 0;
  // Opens a desktop entry (.desktop) the way the desktop would on a double click.
  virtual Result<void> open_desktop_entry(const std::string& path) = 0;
};

std::unique_ptr<Launcher> make_launcher();

}  // namespace mavo::platform
