#pragma once
// Starting this program afresh: on request, and after a crash.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "core/crash_policy.h"
#include "core/result.h"

namespace mavo::platform {

class ProcessControl {
 public:
  virtual ~ProcessControl() = default;
  // Main thread. Replaces this process with a new start of the same program and
  // arguments; returns only when that could not be done.
  virtual Result<void> restart() = 0;
};

std::unique_ptr<ProcessControl> make_process_control();

// What a run that crashed passed on to the one it started.
struct CrashRestart {
  CrashRecord record;
  std::string windows;  // its last note of the windows (RunState::note)
  // The model server it had started (RunState::server_started), true while
  // that still runs; none when it had none running.
  std::shared_ptr<const std::atomic<bool>> server;
};

// Main thread, first thing in main. The libraries loaded with the program
// may have started threads of their own by then: it changes nothing they
// could be reading, the environment included. Installs the
// handlers that turn a crash into a new start of the program in this same
// process (so whoever started Mavo still sees it running), as
// decide_after_crash allows, reading what came up and what is quitting from
// run_state(). Whatever signal mask it inherited, this run goes on with only
// the requests to end blocked, held back (also across a restart) until
// watch_end_requests is in place. Returns what the crashed run passed on when
// this run is such a start, and closes the file it came in, so that nothing
// this run starts inherits it. The environment crosses a restart whole.
std::optional<CrashRestart> start_again_after_crashes();

}  // namespace mavo::platform
