/*
 * Decides from the display's abilities whether the companion window is cut, limited in mouse
 * input, or neither.
 */
#include "shell/window_shape.h"

namespace mavo {

bool shape_wanted(const ShapeFacts& facts) { return !facts.composited && facts.support.bounding; }

// Never true together with the cut. Without compositing or bounding support, input shaping is
// still used if available.
bool input_shape_wanted(const ShapeFacts& facts) { return !shape_wanted(facts) && facts.support.input; }

Result<platform::WindowShape> plan_window_shape(const ShapeFacts& facts) {
  if (facts.click_through && !facts.support.input)
    return fail("Click-through needs input shapes, which this display doesn't support.");
  return platform::WindowShape{shape_wanted(facts), facts.click_through, input_shape_wanted(facts)};
}

}  // namespace mavo
