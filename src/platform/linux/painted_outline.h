#pragma once
// The outline of what a window paints, read from the alpha of its pixels.
// Kept apart from the window so the rules can be tested without a server.
#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace mavo::platform::gtk {

// A picture as cairo keeps an ARGB32 image: one native-endian 32-bit word a
// pixel, alpha in its top byte.
struct PaintedPixels {
  const std::uint8_t* data = nullptr;
  int width = 0, height = 0;
  int stride = 0;  // bytes from one row to the next
};

// A pixel counts as painted from this alpha on. Without a compositing manager
// a pixel shows as its colour over black whatever its alpha, so a faint one
// (a soft shadow, an edge's last step) is better left out than shown dark.
inline constexpr std::uint8_t kPaintedAlpha = 128;

// More rectangles than this are no outline but noise (a dithered or striped
// picture); the window is then cut row by row from the first painted pixel to
// the last, which the server takes at once.
inline constexpr std::size_t kMaxOutlineRects = 4096;

// Whether any pixel of the picture counts as painted.
bool painted_anywhere(const PaintedPixels& pixels);

// Reads outlines, keeping its buffers from one to the next, so that an
// outline read every frame allocates nothing once they have their size.
class OutlineReader {
 public:
  // Rectangles covering exactly the painted pixels: the runs of each row, a
  // run that repeats the one above it growing that rectangle downwards
  // instead of starting a new one; in order of their tops. Valid until the
  // next read.
  const std::vector<Rect>& read(const PaintedPixels& pixels);

 private:
  template <typename Painted>
  const std::vector<Rect>& read(int width, int height, Painted painted);
  std::vector<Rect> m_out;
  // The runs of the row above and of this one, left to right, as the indices
  // of the rectangles they grow.
  std::vector<std::size_t> m_above, m_here;
};

}  // namespace mavo::platform::gtk
