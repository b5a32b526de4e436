#pragma once
// Accelerator texts as the pages write them ("CommandOrControl+Alt+K").
#include <string_view>

#include "core/result.h"
#include "platform/shortcuts.h"

namespace mavo {

// Modifiers and one key, joined by "+", in any case. "CommandOrControl" is Ctrl
// here (there is no Command key); "Super", "Meta", "Command" are the logo key.
Result<platform::KeyCombo> parse_accelerator(std::string_view text);

}  // namespace mavo
