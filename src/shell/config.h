#pragma once
// The application configuration compiled into the program: identity, the two
// windows, the pages' content security policy, the grant table and the icon.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "platform/platform.h"

namespace mavo {

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  std::string package_name;
  std::vector<platform::WindowSetup> windows;
  std::vector<std::pair<std::string, std::string>> csp;  // directive, sources
  std::vector<std::string> granted_windows;
  std::set<std::string> granted;  // "plugin|operation", in every granted window
  std::set<std::string> granted_in_window;  // "window|plugin|operation", in that window alone
  std::vector<std::string> opener_scope;  // "https://*", "http://*"
  std::string icon_png;

  const platform::WindowSetup* window(const std::string& label) const;
  // May the page in window call plugin|op?
  bool allows(const std::string& window, const std::string& plugin, const std::string& op) const;
  // Does the opener scope admit this address?
  bool opener_allows(const std::string& url) const;
};

// Builds the configuration from the compiled-in tables (run once, on the
// context thread). Fails when a table is malformed.
Result<AppConfig> generate_context();

namespace generated {
extern const char* const app_json;
extern const char* const capabilities_json;
std::string icon_png();
}  // namespace generated

}  // namespace mavo
