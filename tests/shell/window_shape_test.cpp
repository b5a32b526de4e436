// The companion's shape: what shows and what takes the mouse, by compositing
// manager, click-through and what the page draws; and reading the page's rectangles.
#include <gtest/gtest.h>

#include "shell/window_shape.h"

namespace mavo::platform {
inline void PrintTo(const Rect& r, std::ostream* os) { *os << r.x << "," << r.y << " " << r.width << "x" << r.height; }
}  // namespace mavo::platform

namespace mavo {
namespace {

using platform::Rect;
using Rects = std::vector<Rect>;
using Area = std::optional<Rects>;  // nothing: the whole window

const Rects kDrawn = {{100, 120, 80, 300}, {20, 8, 200, 60}};
const Area kWhole = std::nullopt;
const Area kNowhere = Rects{};

struct PlanCase {
  const char* name;
  bool composited;
  bool click_through;
  platform::ShapeSupport support;
  Area drawn;
  Area bounding;
  Area input;
  bool wanted;
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class PlanTable : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanTable, ShowsAndTakesTheMouseAsTheTableSays) {
  const auto& c = GetParam();
  const ShapeFacts facts{c.composited, c.click_through, c.support, c.drawn};
  auto shape = plan_window_shape(facts);
  ASSERT_TRUE(shape.ok()) << shape.error().message;
  EXPECT_EQ(shape->bounding, c.bounding);
  EXPECT_EQ(shape->input, c.input);
  EXPECT_EQ(shape_wanted(facts), c.wanted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlanTable,
    ::testing::Values(
        PlanCase{"composited: all of it, as before", true, false, {}, kDrawn, kWhole, kWhole, false},
        PlanCase{"composited, click-through: shown, no input", true, true, {}, kDrawn, kWhole, kNowhere, false},
        PlanCase{"opaque: only what the page draws", false, false, {}, kDrawn, kDrawn, kDrawn, true},
        PlanCase{"opaque, click-through: drawn, no input", false, true, {}, kDrawn, kDrawn, kNowhere, true},
        PlanCase{"opaque, nothing said yet: all of it", false, false, {}, std::nullopt, kWhole, kWhole, true},
        PlanCase{"opaque, nothing drawn: nothing shows", false, false, {}, Rects{}, kNowhere, kNowhere, true},
        PlanCase{"opaque without input shapes: the drawn area alone", false, false, {true, false}, kDrawn, kDrawn,
                 kWhole, true},
        PlanCase{"opaque without shapes at all: all of it", false, false, {false, false}, kDrawn, kWhole, kWhole,
                 false}));

TEST(WindowShape, ClickThroughWithoutInputShapesSaysSo) {
  for (bool composited : {true, false}) {
    auto shape = plan_window_shape({composited, true, {true, false}, kDrawn});
    ASSERT_FALSE(shape.ok());
    EXPECT_EQ(shape.error().message, "Click-through needs input shapes, which this display doesn't support.");
  }
}

struct ReadCase {
  const char* name;
  json flat;
  Rects rects;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadTable : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadTable, KeepsWhatAWindowCanHave) {
  const auto& c = GetParam();
  auto rects = read_drawn_area(c.flat);
  ASSERT_TRUE(rects.ok()) << rects.error().message;
  EXPECT_EQ(rects.value(), c.rects);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadTable,
    ::testing::Values(ReadCase{"none", json::array(), {}},
                      ReadCase{"as given", json{1, 2, 3, 4, 10, 20, 30, 40}, {{1, 2, 3, 4}, {10, 20, 30, 40}}},
                      ReadCase{"empty ones dropped", json{5, 5, 0, 9, 5, 5, 9, 0}, {}},
                      ReadCase{"beyond the window of the moment", json{290, 460, 50, 50}, {{290, 460, 50, 50}}},
                      ReadCase{"cut where coordinates end", json{32760, 0, 50, 5}, {{32760, 0, 7, 5}}},
                      ReadCase{"wholly past them", json{32767, 0, 5, 5}, {}},
                      ReadCase{"huge values cut, not wrapped", json{4294967295u, 0, 4294967295u, 10, 0, 0,
                                                                    4294967295u, 4294967295u},
                               {{0, 0, 32767, 32767}}}));

TEST(WindowShape, ReadingRefusesWhatIsNotRectangles) {
  const json bad[] = {json{1, 2, 3}, json{0, 0, -1, 4}, json{0, 0, 1.5, 4}, json{"0", 0, 1, 4}, json::object()};
  for (const auto& flat : bad) {
    auto rects = read_drawn_area(flat);
    ASSERT_FALSE(rects.ok()) << flat.dump();
    EXPECT_EQ(rects.error().status, 400);
    EXPECT_EQ(rects.error().message,
              "The window's shape must be rectangles of four whole numbers each: x, y, width and height.");
  }
  auto many = read_drawn_area(json(std::vector<int>(4 * 16385, 1)));
  ASSERT_FALSE(many.ok());
  EXPECT_EQ(many.error().message, "The window's shape has too many rectangles.");
}

}  // namespace
}  // namespace mavo
