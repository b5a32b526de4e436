#include "plugins/plugins.h"

namespace mavo {
void register_plugins(App&) {}
}  // namespace mavo
