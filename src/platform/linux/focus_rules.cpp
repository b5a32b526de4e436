#include "platform/linux/focus_rules.h"

namespace mavo::platform::gtk {
namespace {

constexpr unsigned long kNone = 0;
constexpr unsigned long kPointerRoot = 1;
// Deeper than any window tree a desktop makes; a loop in a lying tree ends here.
constexpr int kMaxDepth = 32;

}  // namespace

FocusAt place_of_focus(unsigned long focus, unsigned long root, unsigned long her, unsigned long noted,
                       const std::function<unsigned long(unsigned long)>& parent,
                       const std::function<bool(unsigned long)>& ours) {
  if (focus == kNone || focus == kPointerRoot || focus == root) return noted ? FocusAt::elsewhere : FocusAt::noted;
  // A program may put the keys in a window inside its own (GTK's focus window, a browser's).
  unsigned long w = focus;
  for (int depth = 0; w != kNone && w != root && depth < kMaxDepth; ++depth, w = parent(w)) {
    if (w == her) return FocusAt::her;
    if (noted && w == noted) return FocusAt::noted;
    if (ours(w)) return FocusAt::own;
  }
  return FocusAt::elsewhere;
}

FocusStep focus_step(FocusMoment moment, FocusAt at, const PressFocus& press) {
  // Back where it was at the press: the window manager undid what the press
  // did (jwm) or never did it (i3). Anywhere else, someone chose where the
  // keys go: the user, or the program itself for its panel.
  const bool undone = at == FocusAt::noted;
  switch (moment) {
    case FocusMoment::check:
      return press.took_keys && !press.asked && undone ? FocusStep::ask : FocusStep::none;
    case FocusMoment::lost_soon:
      return press.took_keys && !press.asked && undone ? FocusStep::ask : FocusStep::refuse;
    case FocusMoment::lost:
      return FocusStep::refuse;
    case FocusMoment::drag_ended:
      // Keys she had before the press (her quick input open) stay with her.
      if (!press.took_keys) return FocusStep::none;
      if (at == FocusAt::her) return FocusStep::give_back;
      // Not come yet (asked of the manager, or set and not arrived): when they
      // do, they go back; already gone somewhere, they are left there.
      return at == FocusAt::noted ? FocusStep::refuse_and_give_back_on_arrival : FocusStep::refuse;
  }
  return FocusStep::none;
}

}  // namespace mavo::platform::gtk
