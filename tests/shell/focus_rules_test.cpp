// Her keyboard focus after a press on her: where the X focus went, told from
// the window tree, and what she does about it then.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/linux/focus_rules.h"

namespace mavo {
namespace {

using platform::gtk::focus_step;
using platform::gtk::FocusAt;
using platform::gtk::FocusMoment;
using platform::gtk::FocusStep;
using platform::gtk::place_of_focus;
using platform::gtk::PressFocus;

// A desktop's window tree: the root, the window manager's frames, and in them
// her window (with the toolkit's focus window inside), the window the user
// typed in (a browser, with a window of its own inside for the keys), her
// panel, the tray's menu, and another program's window.
constexpr unsigned long kRoot = 0x100;
// Numbers are grouped by owner, and only their being distinct matters, since no X server is asked
// about them.
constexpr unsigned long kHerFrame = 0x110, kHer = 0x200, kHerFocusWindow = 0x201;
constexpr unsigned long kNotedFrame = 0x310, kNoted = 0x300, kNotedInner = 0x301;
constexpr unsigned long kPanelFrame = 0x410, kPanel = 0x400, kPanelFocusWindow = 0x401;
constexpr unsigned long kTrayMenu = 0x450;
constexpr unsigned long kOtherFrame = 0x510, kOther = 0x500;
constexpr unsigned long kLoopA = 0x600, kLoopB = 0x601;  // a tree that lies: each the other's parent

// Maps each window to its parent. The root has no entry, so a climb that reaches it finds nothing
// further.
const std::map<unsigned long, unsigned long> kParents = {
    {kHerFrame, kRoot},   {kHer, kHerFrame},     {kHerFocusWindow, kHer}, {kNotedFrame, kRoot},
    {kNoted, kNotedFrame}, {kNotedInner, kNoted}, {kPanelFrame, kRoot},    {kPanel, kPanelFrame},
    {kPanelFocusWindow, kPanel}, {kTrayMenu, kRoot}, {kOtherFrame, kRoot}, {kOther, kOtherFrame},
    {kLoopA, kLoopB},     {kLoopB, kLoopA},
};
// The program's own windows, as the toolkit knows them: not the frames, nor the focus windows inside.
const std::set<unsigned long> kOurs = {kHer, kPanel, kTrayMenu};

// Gives the rule its two questions, a window's parent and whether it is the program's own, as
// lookups in the tables above.
FocusAt place(unsigned long focus, unsigned long noted) {
  return place_of_focus(
      focus, kRoot, kHer, noted,
      [](unsigned long w) {
        auto it = kParents.find(w);
        // Zero says that no parent is known, which is the answer for the root and for a window
        // such as 0x999.
        return it == kParents.end() ? 0UL : it->second;
      },
      [](unsigned long w) { return kOurs.count(w) > 0; });
}

struct PlaceCase {
  const char* name;
  unsigned long focus;
  unsigned long noted;
  FocusAt at;
};
// GoogleTest finds this by the argument's type and prints the case's name in place of the struct's
// raw bytes.
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class PlaceTable : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceTable, WhereTheFocusWent) { EXPECT_EQ(place(GetParam().focus, GetParam().noted), GetParam().at); }

// X reports these two in place of a window: 0 when nothing has the focus, 1 when the focus follows
// the pointer's root.
constexpr unsigned long kNothing = 0, kPointerRoot = 1;

// The focus is judged by climbing its parents: 0x301 leads to 0x300, so it counts as noted. The
// climb only goes up, so the noted window's frame is elsewhere. Her own windows are told apart
// even when nothing was noted. With nothing noted, a focus on nothing, the pointer's root or the
// root means the keys are where they were, hence noted; with a window noted, the same three are
// elsewhere. The loop case also requires the climb to end when parents repeat.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlaceTable,
    ::testing::Values(PlaceCase{"her window", kHer, kNoted, FocusAt::her},
                      PlaceCase{"the toolkit's focus window inside hers", kHerFocusWindow, kNoted, FocusAt::her},
                      PlaceCase{"the window noted at the press", kNoted, kNoted, FocusAt::noted},
                      PlaceCase{"a window inside the noted one", kNotedInner, kNoted, FocusAt::noted},
                      PlaceCase{"her panel", kPanel, kNoted, FocusAt::own},
                      PlaceCase{"the focus window inside her panel", kPanelFocusWindow, kNoted, FocusAt::own},
                      PlaceCase{"the tray's menu", kTrayMenu, kNoted, FocusAt::own},
                      PlaceCase{"her panel, nothing noted at the press", kPanel, kNothing, FocusAt::own},
                      PlaceCase{"another program's window", kOther, kNoted, FocusAt::elsewhere},
                      PlaceCase{"the noted window's frame", kNotedFrame, kNoted, FocusAt::elsewhere},
                      PlaceCase{"the noted window, another noted", kNoted, kOther, FocusAt::elsewhere},
                      PlaceCase{"nowhere, a window noted", kNothing, kNoted, FocusAt::elsewhere},
                      PlaceCase{"the pointer's root, a window noted", kPointerRoot, kNoted, FocusAt::elsewhere},
                      PlaceCase{"the root, a window noted", kRoot, kNoted, FocusAt::elsewhere},
                      PlaceCase{"nowhere, as at the press", kNothing, kNothing, FocusAt::noted},
                      PlaceCase{"the pointer's root, as at the press", kPointerRoot, kNothing, FocusAt::noted},
                      PlaceCase{"the root, as at the press", kRoot, kNothing, FocusAt::noted},
                      PlaceCase{"a window of an unknown tree", 0x999, kNoted, FocusAt::elsewhere},
                      PlaceCase{"a tree with a loop", kLoopA, kNoted, FocusAt::elsewhere}));

// One row of the decision: when it is made, where the focus is by then, what the press did, and
// the single step that must follow.
struct StepCase {
  const char* name;
  FocusMoment moment;
  FocusAt at;
  PressFocus press;
  FocusStep step;
};
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class StepTable : public ::testing::TestWithParam<StepCase> {};

// The step depends on these three values alone, so the rows need no window and can stand in any
// order.
TEST_P(StepTable, WhatSheDoesThen) {
  const auto& c = GetParam();
  EXPECT_EQ(focus_step(c.moment, c.at, c.press), c.step);
}

// The first flag says that the press moved the keys to her, the second that they have been asked
// for since.
constexpr PressFocus kTook{true, false};
constexpr PressFocus kTookAndAsked{true, true};
// The press moved no keys, for instance because her quick input had them already, so a drag has
// none to give back.
constexpr PressFocus kHadThem{false, false};

// Asking happens at most once for a press: it needs keys that the press took, a focus still at the
// noted place, and the asked flag unset. With the flag set, the check does nothing and a soon loss
// is refused, so she does not contend with the window manager over and over. A focus on her panel
// or elsewhere is never asked back. When a drag ends, keys that are hers from the press go back at
// once; if the focus is still at the noted place they may yet arrive, so the return waits for
// them.
INSTANTIATE_TEST_SUITE_P(
    Cases, StepTable,
    ::testing::Values(
        // A moment after the press.
        StepCase{"the keys came", FocusMoment::check, FocusAt::her, kTook, FocusStep::none},
        StepCase{"left where they were (i3): asked for", FocusMoment::check, FocusAt::noted, kTook, FocusStep::ask},
        StepCase{"still where they were once asked for", FocusMoment::check, FocusAt::noted, kTookAndAsked,
                 FocusStep::none},
        StepCase{"sent to her panel (Open chat)", FocusMoment::check, FocusAt::own, kTook, FocusStep::none},
        StepCase{"taken by another window", FocusMoment::check, FocusAt::elsewhere, kTook, FocusStep::none},
        StepCase{"a press that moved no keys", FocusMoment::check, FocusAt::noted, kHadThem, FocusStep::none},
        // Lost right after the press.
        StepCase{"taken back by the manager (jwm): asked for", FocusMoment::lost_soon, FocusAt::noted, kTook,
                 FocusStep::ask},
        StepCase{"taken back once asked for", FocusMoment::lost_soon, FocusAt::noted, kTookAndAsked,
                 FocusStep::refuse},
        StepCase{"to her panel, which was just presented", FocusMoment::lost_soon, FocusAt::own, kTook,
                 FocusStep::refuse},
        StepCase{"to the panel, asked for already", FocusMoment::lost_soon, FocusAt::own, kTookAndAsked,
                 FocusStep::refuse},
        StepCase{"to a window the user clicked", FocusMoment::lost_soon, FocusAt::elsewhere, kTook,
                 FocusStep::refuse},
        StepCase{"to where they were, from a press that moved none", FocusMoment::lost_soon, FocusAt::noted,
                 kHadThem, FocusStep::refuse},
        // Lost later.
        StepCase{"later, to where they were", FocusMoment::lost, FocusAt::noted, kTook, FocusStep::refuse},
        StepCase{"later, to her panel", FocusMoment::lost, FocusAt::own, kTook, FocusStep::refuse},
        // A drag of her let go.
        StepCase{"a drag: the keys hers from its press go back", FocusMoment::drag_ended, FocusAt::her, kTook,
                 FocusStep::give_back},
        StepCase{"a drag: asked for, they go back too", FocusMoment::drag_ended, FocusAt::her, kTookAndAsked,
                 FocusStep::give_back},
        StepCase{"a drag with her quick input open keeps its keys", FocusMoment::drag_ended, FocusAt::her, kHadThem,
                 FocusStep::none},
        StepCase{"a drag before the keys came: back when they do", FocusMoment::drag_ended, FocusAt::noted,
                 kTookAndAsked, FocusStep::refuse_and_give_back_on_arrival},
        StepCase{"a drag before the set keys arrived", FocusMoment::drag_ended, FocusAt::noted, kTook,
                 FocusStep::refuse_and_give_back_on_arrival},
        StepCase{"a drag after the keys went to the panel", FocusMoment::drag_ended, FocusAt::own, kTook,
                 FocusStep::refuse},
        StepCase{"a drag after pointer focus moved them on (i3)", FocusMoment::drag_ended, FocusAt::elsewhere, kTook,
                 FocusStep::refuse}));

}  // namespace
}  // namespace mavo
