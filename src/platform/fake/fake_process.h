#pragma once
// Counts restarts instead of doing them.
#include "platform/process.h"

namespace mavo::platform::fake {

class FakeProcessControl final : public ProcessControl {
 public:
  Result<void> restart() override {
    ++restarts;
    return {};
  }
  int restarts = 0;
};

}  // namespace mavo::platform::fake
