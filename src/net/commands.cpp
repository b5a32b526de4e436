#include "net/commands.h"

namespace mavo {
void register_net_commands(App&) {}
}  // namespace mavo
