#include "shell/second_launch.h"

#include "shell/app.h"
#include "shell/panel.h"

namespace mavo {
namespace {
void answer(App& app) {
  app.desktop().post_to_main([&app] { on_second_instance(app); });
}
}  // namespace

void LaunchKnocks::knock() {
  std::lock_guard lock(m_mutex);
  if (m_app) answer(*m_app);
  else m_waiting = true;  // several early knocks open the panel once
}

void LaunchKnocks::ready(App& app) {
  std::lock_guard lock(m_mutex);
  m_app = &app;
  if (m_waiting) answer(app);
  m_waiting = false;
}

}  // namespace mavo
