#pragma once
// Starting programs and looking at files, for the commands that open Ollama
// and the user's approved applications.
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace mavo::platform {

enum class FileKind { Missing, Regular, Other };

// A program started and watched for its first moments.
struct WatchedStart {
  struct End {
    std::optional<int> exit_status;  // how it exited, or
    std::optional<int> signal;       // the signal that ended it
    std::string last_line;           // the last line it wrote to its error stream, as written; may be empty
  };
  std::optional<End> ended;  // how it ended while watched; none: it still ran when the watch ended
  std::shared_ptr<const std::atomic<bool>> running;  // any thread: true until it has ended
  int pid = 0;                                       // its process id
};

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
  // Any thread; blocks for up to `watch`. Starts the program as spawn_detached
  // does, except that its error stream comes to us while it is watched: until
  // it ends or `watch` has passed. A program still running then goes on
  // detached, its error stream going nowhere.
  virtual Result<WatchedStart> spawn_watched(const std::string& program, const std::vector<std::string>& args,
                                             std::chrono::milliseconds watch) = 0;
  // Opens a desktop entry (.desktop) the way the desktop would on a double click.
  virtual Result<void> open_desktop_entry(const std::string& path) = 0;
  // Any thread. The name a desktop entry gives its app, as the desktop shows
  // it (in the user's language); none when the file is no readable entry.
  virtual std::optional<std::string> desktop_entry_name(const std::string& path) const = 0;
};

std::unique_ptr<Launcher> make_launcher();

}  // namespace mavo::platform
