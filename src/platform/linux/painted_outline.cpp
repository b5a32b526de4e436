/*
 * Turns the alpha of a picture into rectangles, going down it row by row. Each painted run is
 * compared with the runs of the row above, held as indices into the output, so a repeated run
 * makes an existing rectangle taller and a different one starts a new rectangle. A picture that
 * needs too many is read again from the top, as one span a row.
 */
#include "platform/linux/painted_outline.h"

#include <algorithm>
#include <cstring>

namespace mavo::platform::gtk {
namespace {

bool opaque_enough(const std::uint8_t* pixel) {
  std::uint32_t word;
  std::memcpy(&word, pixel, sizeof word);
  // A word of 0x80000000 has alpha 128 and counts; 0x7fffffff has 127 and does not.
  return (word >> 24) >= kPaintedAlpha;
}

}  // namespace

bool painted_anywhere(const PaintedPixels& p) {
  if (!p.data || p.stride < p.width * 4) return false;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (opaque_enough(p.data + static_cast<std::size_t>(y) * p.stride + static_cast<std::size_t>(x) * 4)) return true;
  return false;
}

const std::vector<Rect>& OutlineReader::read(const PaintedPixels& p) {
  // A size of zero skips the loops but still clears the outline read before.
  if (!p.data || p.stride < p.width * 4) return read(0, 0, [](int, int) { return false; });
  return read(p.width, p.height, [&p](int x, int y) {
    return opaque_enough(p.data + static_cast<std::size_t>(y) * p.stride + static_cast<std::size_t>(x) * 4);
  });
}

template <typename Painted>
const std::vector<Rect>& OutlineReader::read(int width, int height, Painted painted) {
  m_out.clear();
  m_above.clear();
  for (int y = 0; y < height; ++y) {
    m_here.clear();
    std::size_t above = 0;
    int x = 0;
    while (x < width) {
      if (!painted(x, y)) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < width && painted(x, y)) ++x;
      // The runs above are in order and apart: only the first that does not
      // start before this one can be the same.
      while (above < m_above.size() && m_out[m_above[above]].x < start) ++above;
      // Under a rectangle at x 3 of width 5, a run from 3 up to 8 extends it, while a run from 3
      // up to 7 starts a new one.
      if (above < m_above.size() && m_out[m_above[above]].x == start && m_out[m_above[above]].width == x - start) {
        ++m_out[m_above[above]].height;
        m_here.push_back(m_above[above++]);
        continue;
      }
      m_out.push_back({start, y, x - start, 1});
      m_here.push_back(m_out.size() - 1);
      if (m_out.size() <= kMaxOutlineRects) continue;
      // Noise, not an outline: one rectangle a row, from its first painted pixel to its last.
      m_out.clear();
      for (int row = 0; row < height; ++row) {
        int first = 0, last = width - 1;
        while (first < width && !painted(first, row)) ++first;
        // Past this check the row has a painted pixel, so the scan from the right needs no bound.
        if (first == width) continue;
        while (!painted(last, row)) --last;
        m_out.push_back({first, row, last - first + 1, 1});
      }
      return m_out;
    }
    m_above.swap(m_here);
  }
  return m_out;
}

}  // namespace mavo::platform::gtk
