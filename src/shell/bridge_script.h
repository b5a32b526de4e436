#pragma once
// The page side of the bridge, injected before any page script.
#include <string>
#include <vector>

namespace mavo {

// notices: sentences the host has for the user from its start (a damaged
// settings file); tray_icon: whether a tray host shows the icon as the page
// starts.
std::string bridge_script(const std::string& label, const std::vector<std::string>& notices = {},
                          bool tray_icon = true);

}  // namespace mavo
