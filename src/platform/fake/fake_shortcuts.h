#pragma once
// In-memory shortcuts: grabs are recorded; a test presses a combination.
#include <map>
#include <set>

#include "platform/shortcuts.h"

namespace mavo::platform::fake {

class FakeShortcuts final : public Shortcuts {
 public:
  Result<void> grab(const KeyCombo& combo, std::function<void()> on_press) override {
    if (taken.count(combo) || grabs.count(combo)) return fail("That key combination is taken by another program.", 409);
    grabs[combo] = std::move(on_press);
    return {};
  }
  void ungrab(const KeyCombo& combo) override { grabs.erase(combo); }

  // Test helper: true when a grab caught the press.
  bool press(const KeyCombo& combo) {
    auto it = grabs.find(combo);
    if (it == grabs.end()) return false;
    it->second();
    return true;
  }

  std::set<KeyCombo> taken;  // held by "another program"
  std::map<KeyCombo, std::function<void()>> grabs;
};

}  // namespace mavo::platform::fake
