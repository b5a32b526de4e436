#pragma once
// What a window that takes the keyboard focus only when clicked (the
// companion) does about the focus after a press on it, given where the X
// focus went: the decisions alone, apart from the X calls that carry them out.
#include <functional>

namespace mavo::platform::gtk {

// Where the keyboard focus is, seen from her window after a press on her.
enum class FocusAt {
  her,        // her window, or a window inside it
  noted,      // the window noted at the press; nowhere, when none was noted
  own,        // another window of this program (the panel, the tray's menu)
  elsewhere,  // some other window, or nowhere though one was noted
};

// focus: the X focus window (None, PointerRoot or the root: nowhere); noted:
// the window the user typed in at the press (0: none). parent(w) is w's
// parent (0 when it cannot be told); ours(w) whether w is a window of this
// program.
FocusAt place_of_focus(unsigned long focus, unsigned long root, unsigned long her, unsigned long noted,
                       const std::function<unsigned long(unsigned long)>& parent,
                       const std::function<bool(unsigned long)>& ours);

// When the focus is looked at after a press on her.
enum class FocusMoment {
  check,       // a moment after the press that set it: has it come?
  lost_soon,   // she lost the keys right after that press
  lost,        // she lost them later
  drag_ended,  // the press became a drag of her, and the button is up
};

enum class FocusStep {
  none,
  ask,        // ask the window manager for her focus, as a pager asks
  give_back,  // give the keys back to the window noted at the press
  refuse,     // take no focus until the next click
  // Take none, and should the focus asked for still arrive, give it back.
  refuse_and_give_back_on_arrival,
};

// What the press did about the focus.
struct PressFocus {
  bool took_keys = false;  // she had no keys, and the press set them to her
  bool asked = false;      // the window manager was asked for them since
};

FocusStep focus_step(FocusMoment moment, FocusAt at, const PressFocus& press);

}  // namespace mavo::platform::gtk
