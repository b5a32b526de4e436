#include "shell/window_session.h"

#include <algorithm>

#include "core/json.h"
#include "core/log.h"

namespace mavo {
namespace {

constexpr const char* kPanel = "panel";

// A route is a short lowercase name; a query ("chat?capture=1") would do again
// what the user did once, so it is not brought back.
std::string route_of(const std::string& url) {
  const auto hash = url.find('#');
  if (hash == std::string::npos) return "";
  std::string route = url.substr(hash + 1);
  route = route.substr(0, route.find('?'));
  const bool plain = !route.empty() && route.size() <= 32 && std::all_of(route.begin(), route.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
  return plain ? route : "";
}

}  // namespace

std::string note_windows(platform::Desktop& desktop) {
  auto* panel = desktop.window(kPanel);
  if (!panel) return "";
  const auto at = panel->outer_position();
  json note = {{kPanel, {{"shown", panel->visible()}, {"x", at.x}, {"y", at.y}, {"route", route_of(panel->page_url())}}}};
  return dump_json(note);
}

std::optional<WindowsNote> read_windows_note(std::string_view text) {
  const json note = json::parse(text, nullptr, false);
  if (!note.is_object() || !note.contains(kPanel) || !note[kPanel].is_object()) return std::nullopt;
  const json& panel = note[kPanel];
  WindowsNote out;
  if (!panel.contains("shown") || !panel["shown"].is_boolean()) return std::nullopt;
  out.panel_shown = panel["shown"].get<bool>();
  if (panel.contains("x") && panel.contains("y") && panel["x"].is_number_integer() && panel["y"].is_number_integer())
    out.panel_position = platform::Point{panel["x"].get<int>(), panel["y"].get<int>()};
  if (panel.contains("route") && panel["route"].is_string())
    out.panel_route = route_of("#" + panel["route"].get<std::string>());
  return out;
}

std::optional<WindowsNote> windows_after_crash(const std::optional<platform::CrashRestart>& restart) {
  if (!restart) return std::nullopt;
  log_error("restart", "started again after a crash (restart " + std::to_string(restart->record.restarts) + ")");
  return read_windows_note(restart->windows).value_or(WindowsNote{});
}

std::string noted_panel_url(const std::string& url, const WindowsNote& note) {
  if (note.panel_route.empty()) return url;
  return url.substr(0, url.find('#')) + "#" + note.panel_route;
}

void place_noted_panel(platform::Desktop& desktop, const WindowsNote& note) {
  if (auto* panel = desktop.window(kPanel); panel && note.panel_position) panel->set_position(*note.panel_position);
}

void reopen_noted_panel(platform::Desktop& desktop, const WindowsNote& note) {
  if (auto* panel = desktop.window(kPanel); panel && note.panel_shown) panel->show();
}

}  // namespace mavo
