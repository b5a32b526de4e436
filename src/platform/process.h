#pragma once
// Starting this program afresh.
#include <memory>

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

}  // namespace mavo::platform
