#pragma once
// System-wide keyboard shortcuts: a key combination grabbed for the whole
// session, reported once per press.
#include <functional>
#include <memory>
#include <string>

#include "core/result.h"

namespace mavo::platform {

enum Modifier : unsigned { kShift = 1, kCtrl = 2, kAlt = 4, kSuper = 8 };

struct KeyCombo {
  unsigned modifiers = 0;
  // "A".."Z", "0".."9", "F1".."F24", "Space", "Enter", "Tab", "Escape", "Backspace",
  // "Delete", "Insert", "Home", "End", "PageUp", "PageDown", "Up", "Down", "Left",
  // "Right", or one punctuation character ("-", "=", ",", ".", "/", ";", "'", "[",
  // "]", "\\", "`", "+").
  std::string key;
  bool operator==(const KeyCombo&) const = default;
  auto operator<=>(const KeyCombo&) const = default;
};

class Shortcuts {
 public:
  virtual ~Shortcuts() = default;
  // Main thread. Grabs the combination (whatever Caps Lock and Num Lock are);
  // on_press runs on the main thread once per press, never for auto-repeat or
  // release. Fails when another program holds the combination.
  virtual Result<void> grab(const KeyCombo& combo, std::function<void()> on_press) = 0;
  // Main thread. Releases a grab; nothing for one not held.
  virtual void ungrab(const KeyCombo& combo) = 0;
};

// The X11 implementation; fails each grab clearly when there is no X display.
std::unique_ptr<Shortcuts> make_shortcuts();

}  // namespace mavo::platform
