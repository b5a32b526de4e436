#include "shell/early_poster.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/log.h"
#include "plugins/store.h"
#include "shell/app.h"
#include "shell/assets.h"
#include "shell/startup_trace.h"
#include "system/image.h"

namespace mavo {
namespace {

constexpr const char* kPosterPath = "/mavo-poster.png";
// The companion page's window sizes and the room its bubble keeps above the
// character (companion.css's padding-top), which the poster must match.
constexpr platform::Size kNormalSize{300, 470}, kCompactSize{200, 300};
constexpr int kBubbleRoom = 118;
// From the work area's right edge to her first place, as her page places her
// (both are held to the cases in frontend/companion/window/first-place-cases.json).
constexpr int kFirstPlaceInset = 48;
// Should her page never say it has drawn her, the other pages still load.
constexpr auto kHeldPagesAtLatest = std::chrono::seconds(8);

double number_or(const json& v, double fallback) {
  return v.is_number() && std::isfinite(v.get<double>()) ? v.get<double>() : fallback;
}
bool flag_or(const json& v, bool fallback) { return v.is_boolean() ? v.get<bool>() : fallback; }

const json& at(const json& object, const char* key) {
  static const json none;
  if (!object.is_object()) return none;
  auto it = object.find(key);
  return it == object.end() ? none : *it;
}

// The poster scaled to where it lands, once: what is painted and what is cut alike.
Result<platform::Underlay> poster_for(const Assets& assets, const StartView& view) {
  auto file = assets.find(kPosterPath);
  if (!file) return fail("the poster is missing from the assets");
  auto image = capture::decode_png(file->bytes);
  if (!image) return image.error();
  const platform::Rect place = poster_place(companion_size(view), view.compact,
                                            {static_cast<int>(image->width), static_cast<int>(image->height)});
  if (place.width <= 0 || place.height <= 0) return fail("the poster has no room in the window");
  platform::Underlay underlay;
  underlay.image = capture::resize_triangle(image.value(), static_cast<std::uint32_t>(place.width),
                                            static_cast<std::uint32_t>(place.height));
  underlay.place = place;
  return underlay;
}

void load_held_pages_once(App& app) {
  // Idempotent: a page already started is left alone.
  app.desktop().load_held_pages();
}

}  // namespace

StartView read_start_view(const json& settings) {
  StartView view;
  view.onboarded = flag_or(at(settings, "onboardingComplete"), false);
  const json& companion = at(settings, "companion");
  view.compact = flag_or(at(companion, "compact"), false);
  view.scale = std::clamp(number_or(at(companion, "scale"), 1), 0.5, 2.0);
  view.always_on_top = flag_or(at(companion, "alwaysOnTop"), true);
  const json& position = at(companion, "position");
  const json &x = at(position, "x"), &y = at(position, "y");
  if (x.is_number() && y.is_number() && std::isfinite(x.get<double>()) && std::isfinite(y.get<double>()))
    view.position = platform::Point{static_cast<int>(std::lround(x.get<double>())),
                                    static_cast<int>(std::lround(y.get<double>()))};
  return view;
}

platform::Size companion_size(const StartView& view) {
  const platform::Size base = view.compact ? kCompactSize : kNormalSize;
  return {static_cast<int>(std::lround(base.width * view.scale)), static_cast<int>(std::lround(base.height * view.scale))};
}

platform::Rect poster_place(platform::Size window, bool compact, platform::Size picture) {
  const int top = compact ? 0 : std::min(kBubbleRoom, window.height);
  const int area_w = window.width, area_h = window.height - top;
  if (picture.width <= 0 || picture.height <= 0 || area_w <= 0 || area_h <= 0) return {0, top, 0, 0};
  const double scale = std::min(static_cast<double>(area_w) / picture.width, static_cast<double>(area_h) / picture.height);
  const int w = static_cast<int>(std::lround(picture.width * scale)), h = static_cast<int>(std::lround(picture.height * scale));
  return {(area_w - w) / 2, top + area_h - h, w, h};
}

platform::Point first_place(const platform::Rect& area, platform::Size window) {
  return {std::max(area.x, area.x + area.width - window.width - kFirstPlaceInset),
          std::max(area.y, area.y + area.height - window.height)};
}

void start_companion(App& app, const Assets& assets) {
  auto* companion = app.desktop().window("companion");
  StartView view;
  if (auto store = app.states().get<StoreState>()) {
    if (auto settings = store->value_at("/settings")) view = read_start_view(settings.value());
    else log_error("start_companion", settings.error().message);
  }
  // A first run opens the panel's onboarding, not her: nothing of hers to wait for.
  if (!companion || !view.onboarded) return load_held_pages_once(app);
  app.runtime().after(kHeldPagesAtLatest, [&app] { app.desktop().post_to_main([&app] { load_held_pages_once(app); }); });

  companion->set_size(companion_size(view));
  companion->set_always_on_top(view.always_on_top);
  // Mapped where she stands, not where the window manager puts a window without a place.
  if (view.position) companion->set_position(*view.position);
  else if (auto monitor = companion->current_monitor())
    companion->set_position(first_place(monitor->work_area, companion->outer_size()));
  auto poster = poster_for(assets, view);
  if (poster) {
    poster->on_painted = [] { startup_trace("poster painted"); };
    companion->show_picture(std::move(poster.value()));
  } else {
    // Her page's own poster shows her a moment later, when it shows the window.
    log_error("start_companion", poster.error().message);
  }
}

void register_start_commands(App& app) {
  app.dispatcher().set_sync("companion_drawn", [](const Args& args, CommandContext& ctx) -> CallResult {
    if (ctx.window != "companion") return fail("Only the companion window draws the character.", 403);
    const std::string part = args.text("part");
    if (part != "poster" && part != "frame") return fail("The drawn part must be \"poster\" or \"frame\".", 400);
    if (auto* companion = ctx.app.desktop().window("companion")) companion->clear_picture();
    startup_trace(part == "frame" ? "first frame drawn" : "page poster drawn");
    if (part == "frame") load_held_pages_once(ctx.app);
    return Reply{};
  });
}

}  // namespace mavo
