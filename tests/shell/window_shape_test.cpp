// The companion's shape: what shows and what takes the mouse, by compositing
// manager, click-through and what the display can do; and the outline read
// from what a window paints.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/linux/painted_outline.h"
#include "shell/window_shape.h"

namespace mavo::platform {
inline void PrintTo(const Rect& r, std::ostream* os) { *os << r.x << "," << r.y << " " << r.width << "x" << r.height; }
}  // namespace mavo::platform

namespace mavo {
namespace {

using platform::Rect;
using Rects = std::vector<Rect>;

struct PlanCase {
  const char* name;
  bool composited;
  bool click_through;
  platform::ShapeSupport support;
  bool cut;
  bool input;  // only what it paints takes the mouse, all of it shown
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class PlanTable : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanTable, ShowsAndTakesTheMouseAsTheTableSays) {
  const auto& c = GetParam();
  const ShapeFacts facts{c.composited, c.click_through, c.support};
  auto shape = plan_window_shape(facts);
  ASSERT_TRUE(shape.ok()) << shape.error().message;
  EXPECT_EQ(shape->cut_to_painted, c.cut);
  EXPECT_EQ(shape->input_to_painted, c.input);
  EXPECT_EQ(shape->click_through, c.click_through);
  EXPECT_EQ(shape_wanted(facts), c.cut);
  EXPECT_EQ(input_shape_wanted(facts), c.input);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlanTable,
    ::testing::Values(PlanCase{"composited: all of it shows, what it paints takes the mouse", true, false, {}, false, true},
                      PlanCase{"composited, click-through: shown, no input", true, true, {}, false, true},
                      PlanCase{"composited without input shapes: all of it", true, false, {true, false}, false, false},
                      PlanCase{"opaque: only what it paints", false, false, {}, true, false},
                      PlanCase{"opaque, click-through: painted, no input", false, true, {}, true, false},
                      PlanCase{"opaque without input shapes: cut all the same", false, false, {true, false}, true, false},
                      PlanCase{"opaque without shapes at all: all of it", false, false, {false, false}, false, false}));

TEST(WindowShape, ClickThroughWithoutInputShapesSaysSo) {
  for (bool composited : {true, false}) {
    auto shape = plan_window_shape({composited, true, {true, false}});
    ASSERT_FALSE(shape.ok());
    EXPECT_EQ(shape.error().message, "Click-through needs input shapes, which this display doesn't support.");
  }
}

// A picture drawn as text rows: '#' opaque, '+' at half alpha (painted),
// '-' just under half (not painted), '.' clear; as cairo keeps it, with a
// stride wider than the rows.
struct Picture {
  explicit Picture(const std::vector<std::string>& rows)
      : width(static_cast<int>(rows.at(0).size())), height(static_cast<int>(rows.size())), stride(width * 4 + 8) {
    bytes.assign(static_cast<std::size_t>(stride) * height, 0xAB);  // the stride's slack holds junk
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const char c = rows[y][x];
        const std::uint32_t alpha = c == '#' ? 255 : c == '+' ? 128 : c == '-' ? 127 : 0;
        const std::uint32_t pixel = alpha << 24 | (alpha ? 0x102030u : 0u);
        std::memcpy(bytes.data() + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4, &pixel, 4);
      }
  }
  platform::gtk::PaintedPixels pixels() const { return {bytes.data(), width, height, stride}; }
  int width, height, stride;
  std::vector<std::uint8_t> bytes;
};

// The pixels the rectangles cover, each counted as often as it is covered, as text rows.
std::vector<std::string> cover(const Rects& rects, int width, int height) {
  std::vector<std::string> rows(height, std::string(width, '.'));
  for (const Rect& r : rects)
    for (int y = r.y; y < r.y + r.height; ++y)
      for (int x = r.x; x < r.x + r.width; ++x) rows.at(y).at(x) = rows[y][x] == '.' ? '#' : '2';
  return rows;
}

struct OutlineCase {
  const char* name;
  std::vector<std::string> rows;
  Rects rects;
};

void PrintTo(const OutlineCase& c, std::ostream* os) { *os << c.name; }

class OutlineTable : public ::testing::TestWithParam<OutlineCase> {};

TEST_P(OutlineTable, RowsBecomeRectangles) {
  const auto& c = GetParam();
  platform::gtk::OutlineReader reader;
  EXPECT_EQ(reader.read(Picture(c.rows).pixels()), c.rects);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutlineTable,
    ::testing::Values(OutlineCase{"nothing painted", {"....", "...."}, {}},
                      OutlineCase{"a block grows down", {".##.", ".##.", ".##."}, {{1, 0, 2, 3}}},
                      OutlineCase{"two runs in a row", {"#..#", "#..#"}, {{0, 0, 1, 2}, {3, 0, 1, 2}}},
                      OutlineCase{"a wider row starts its own", {".#..", "###.", ".#.."},
                                  {{1, 0, 1, 1}, {0, 1, 3, 1}, {1, 2, 1, 1}}},
                      OutlineCase{"a gap row ends a block", {"##", "..", "##"}, {{0, 0, 2, 1}, {0, 2, 2, 1}}},
                      OutlineCase{"half alpha is painted, less is not", {"+-#", "-+-"}, {{0, 0, 1, 1}, {2, 0, 1, 1}, {1, 1, 1, 1}}}));

TEST(PaintedOutline, CoversEveryPaintedPixelOnceAndNothingElse) {
  const std::vector<std::string> rows = {"..##....", ".####.#.", "######..", ".####.#.", "..##...#"};
  platform::gtk::OutlineReader reader;
  const Rects& rects = reader.read(Picture(rows).pixels());
  EXPECT_EQ(cover(rects, 8, 5), rows);
  // In order of their tops, as the server is told they are.
  for (std::size_t i = 1; i < rects.size(); ++i) EXPECT_LE(rects[i - 1].y, rects[i].y);
}

TEST(PaintedOutline, NoiseIsCutRowByRowWithinBounds) {
  // A checkerboard has no outline to speak of: a rectangle a pixel.
  std::vector<std::string> rows(96, std::string(192, '.'));
  for (int y = 0; y < 96; ++y)
    for (int x = (y % 2); x < 192; x += 2) rows[y][x] = '#';
  platform::gtk::OutlineReader reader;
  const Rects& rects = reader.read(Picture(rows).pixels());
  ASSERT_EQ(rects.size(), 96u);
  for (int y = 0; y < 96; ++y) EXPECT_EQ(rects[y], (Rect{y % 2, y, 191, 1}));
}

TEST(PaintedOutline, ReadsAgainIntoTheSameRectangles) {
  platform::gtk::OutlineReader reader;
  const Rects* first = &reader.read(Picture({"##..", "##.."}).pixels());
  const Rects& second = reader.read(Picture({"..##", "...."}).pixels());
  EXPECT_EQ(first, &second);
  EXPECT_EQ(second, (Rects{{2, 0, 2, 1}}));
  EXPECT_TRUE(reader.read({nullptr, 4, 4, 16}).empty());
}

}  // namespace
}  // namespace mavo
