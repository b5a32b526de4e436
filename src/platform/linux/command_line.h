#pragma once
// This process's own arguments, as the kernel keeps them.
#include <string>
#include <vector>

namespace mavo::platform {
// Any thread; empty when they cannot be read.
std::vector<std::string> own_command_line();
}  // namespace mavo::platform
