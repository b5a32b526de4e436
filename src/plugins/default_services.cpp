// The real platform pieces, apart from the rest so that test programs, which
// bring their own, never link the desktop's.
#include "plugins/plugins.h"

namespace mavo {

void register_plugins(App& app) {
  register_plugins(app, ShellServices{platform::make_shortcuts(), platform::make_notifier(app.config().product_name),
                                      platform::make_dialogs(), platform::make_opener(),
                                      platform::make_process_control()});
}

}  // namespace mavo
