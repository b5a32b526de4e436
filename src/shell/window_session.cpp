/*
 * Carries the state of the windows over a crash as a small JSON text. note_windows writes it
 * during a run, and windows_after_crash reads it at the next start. The other functions then apply
 * it in steps: the drag goes into the settings and the route into the panel's URL before the
 * windows are created, the position follows once they exist, and showing the panel comes last.
 */
#include "shell/window_session.h"

#include <algorithm>

#include "core/json.h"
#include "core/log.h"
#include "plugins/store.h"

namespace mavo {
namespace {

constexpr const char* kPanel = "panel";
constexpr const char* kCompanion = "companion";

// A route is a short lowercase name; a query ("chat?capture=1") would do again
// what the user did once, so it is not brought back.
std::string route_of(const std::string& url) {
  const auto hash = url.find('#');
  if (hash == std::string::npos) return "";
  std::string route = url.substr(hash + 1);
  // With no "?" the find gives npos and the whole route stays. "page#chat?capture=1" gives "chat";
  // "page#Chat" gives an empty route, as capitals are refused.
  route = route.substr(0, route.find('?'));
  const bool plain = !route.empty() && route.size() <= 32 && std::all_of(route.begin(), route.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
  return plain ? route : "";
}

}  // namespace

std::string note_windows(platform::Desktop& desktop, const std::optional<CompanionDrag>& drag) {
  auto* panel = desktop.window(kPanel);
  if (!panel) return "";
  const auto at = panel->outer_position();
  json note = {{kPanel, {{"shown", panel->visible()}, {"x", at.x}, {"y", at.y}, {"route", route_of(panel->page_url())}}}};
  // Without a drag the companion's entry is left out, and the next start leaves her stored place
  // alone.
  if (drag) note[kCompanion] = {{"x", drag->at.x}, {"y", drag->at.y}, {"draggedAt", drag->at_ms}};
  return dump_json(note);
}

std::optional<WindowsNote> read_windows_note(std::string_view text) {
  // Exceptions are off: malformed text gives a discarded value, which is not an object, so it ends
  // in nullopt.
  const json note = json::parse(text, nullptr, false);
  if (!note.is_object() || !note.contains(kPanel) || !note[kPanel].is_object()) return std::nullopt;
  const json& panel = note[kPanel];
  WindowsNote out;
  if (!panel.contains("shown") || !panel["shown"].is_boolean()) return std::nullopt;
  out.panel_shown = panel["shown"].get<bool>();
  // Taken only as a pair; the other fields are still read when it is missing.
  if (panel.contains("x") && panel.contains("y") && panel["x"].is_number_integer() && panel["y"].is_number_integer())
    out.panel_position = platform::Point{panel["x"].get<int>(), panel["y"].get<int>()};
  // The "#" is put back so that a noted route passes the same check as one from a live URL.
  if (panel.contains("route") && panel["route"].is_string())
    out.panel_route = route_of("#" + panel["route"].get<std::string>());
  if (note.contains(kCompanion) && note[kCompanion].is_object()) {
    const json& companion = note[kCompanion];
    const auto integer = [&](const char* key) { return companion.contains(key) && companion[key].is_number_integer(); };
    // A place without its time is dropped, because its age could not be judged.
    if (integer("x") && integer("y") && integer("draggedAt")) {
      out.companion_dragged_to = platform::Point{companion["x"].get<int>(), companion["y"].get<int>()};
      out.companion_dragged_at_ms = companion["draggedAt"].get<std::int64_t>();
    }
  }
  return out;
}

std::optional<WindowsNote> windows_after_crash(const std::optional<platform::CrashRestart>& restart) {
  if (!restart) return std::nullopt;
  log_error("restart", "started again after a crash (restart " + std::to_string(restart->record.restarts) + ")");
  // The empty note keeps this start marked as one after a crash, while the panel stays hidden and
  // at its usual page and place.
  return read_windows_note(restart->windows).value_or(WindowsNote{});
}

std::string noted_panel_url(const std::string& url, const WindowsNote& note) {
  if (note.panel_route.empty()) return url;
  // "page#chat" with the route "settings" becomes "page#settings"; a URL without "#" is kept whole
  // and gets one.
  return url.substr(0, url.find('#')) + "#" + note.panel_route;
}

void keep_noted_drag(StoreState& store, const WindowsNote& note, std::int64_t now_ms) {
  // A drag noted at 100000 is still stored at 129999 but no longer at 130000.
  if (!note.companion_dragged_to || now_ms - note.companion_dragged_at_ms >= kUnstoredDragMs) return;
  auto rid = store.load("host");
  if (!rid) return;
  auto settings = store.get(rid.value(), StoreState::kSettingsKey);
  // Only an existing settings object with a companion entry is amended; none is created here.
  if (!settings || !settings.value().second || !settings.value().first.is_object()) return;
  json value = settings.value().first;
  if (!value.contains(kCompanion) || !value[kCompanion].is_object()) return;
  const auto at = *note.companion_dragged_to;
  json place = {{"x", at.x}, {"y", at.y}};
  // A missing position reads as null and so differs from any place; an equal one needs no write.
  if (value[kCompanion].value("position", json()) == place) return;
  value[kCompanion]["position"] = place;
  if (auto set = store.set(rid.value(), StoreState::kSettingsKey, value); !set) return;
  if (auto saved = store.save(rid.value()); !saved) {
    log_error("restart", "the companion's last drag was not stored: " + saved.error().message);
    return;
  }
  log_error("restart", "the companion's last drag, cut short by the crash, is kept");
}

void place_noted_panel(platform::Desktop& desktop, const WindowsNote& note) {
  if (auto* panel = desktop.window(kPanel); panel && note.panel_position) panel->set_position(*note.panel_position);
}

void reopen_noted_panel(platform::Desktop& desktop, const WindowsNote& note) {
  // Only ever shows the panel; a note of a closed one changes nothing.
  if (auto* panel = desktop.window(kPanel); panel && note.panel_shown) panel->show();
}

}  // namespace mavo
