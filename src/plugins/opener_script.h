#pragma once
#include <string>

namespace mavo {
// The page script that sends clicks on external links to the default handler;
// it runs in every page with the bridge.
std::string opener_page_script();
}  // namespace mavo
