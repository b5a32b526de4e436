#pragma once
// Answers every request our web views make to the mavo: (assets) and ipc:
// (commands, plugin operations) schemes.
#include <memory>

#include "core/memory.h"
#include "platform/platform.h"
#include "shell/app.h"
#include "shell/assets.h"

namespace mavo {

class Bridge {
 public:
  Bridge(App& app, Assets assets);
  // Main thread. Never blocks: long work goes to the runtime, the answer comes back through respond.
  void handle(platform::WebRequest request, platform::Responder respond);

 private:
  void serve_asset(const platform::WebRequest& request, const platform::Responder& respond);
  void serve_call(platform::WebRequest request, platform::Responder respond);

  App& m_app;
  Assets m_assets;
  std::string m_csp;
  // Unpacking a page's assets leaves freed buffers in the runtime threads' heaps.
  std::shared_ptr<AfterBurst> m_assets_served;
};

// The answer for a finished call: JSON, raw bytes, or the error sentence.
platform::WebResponse to_response(const CallResult& result);

}  // namespace mavo
