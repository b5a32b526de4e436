// The compiled-in configuration: identity and the two windows as created.
#include <gtest/gtest.h>

#include <array>

#include "shell/config.h"

namespace mavo {
namespace {

// Builds the compiled-in configuration once and compares it with literal values: the identity and
// icon first, then each window's switches, address, sizes and title. The assertions on the result
// and on both window pointers come before their use, so a failed build or an absent window ends
// the test instead of crashing it.
TEST(Config, IdentityAndWindows) {
  auto cfg = generate_context();
  ASSERT_TRUE(cfg.ok()) << cfg.error().message;
  EXPECT_EQ(cfg->product_name, "Mavo");
  EXPECT_EQ(cfg->version, "0.2.0");
  EXPECT_EQ(cfg->identifier, "app.mavo.companion");
  EXPECT_FALSE(cfg->icon_png.empty());
  // A PNG file starts with one non-text byte, so its letters sit at positions 1 to 3.
  EXPECT_EQ(cfg->icon_png.substr(1, 3), "PNG");

  const auto* c = cfg->window("companion");
  const auto* p = cfg->window("panel");
  ASSERT_TRUE(c && p);
  EXPECT_EQ(cfg->windows.size(), 2u);
  // Rows are matched with `expected` by position, so a switch added here needs its pair at the
  // same place there. Index 2, for example, is decorations with {false, true}: the panel has them
  // and the companion doesn't. The loop's bound comes from this array alone.
  struct Row {
    const char* what;
    bool companion, panel;
  } rows[] = {
      {"visible at start", c->visible, p->visible},     {"transparent", c->transparent, p->transparent},
      {"decorations", c->decorations, p->decorations},  {"always on top", c->always_on_top, p->always_on_top},
      {"skip taskbar", c->skip_taskbar, p->skip_taskbar}, {"resizable", c->resizable, p->resizable},
      {"focused", c->focused, p->focused},              {"centered", c->centered, p->centered},
      {"file drop", c->file_drop, p->file_drop},
  };
  const bool expected[][2] = {{false, false}, {true, false}, {false, true}, {true, false}, {true, false},
                              {false, true},  {false, true}, {false, true}, {false, false}};
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(rows[i].companion, expected[i][0]) << "companion " << rows[i].what;
    EXPECT_EQ(rows[i].panel, expected[i][1]) << "panel " << rows[i].what;
  }
  EXPECT_EQ(c->url, "mavo://localhost/companion.html");
  EXPECT_EQ(p->url, "mavo://localhost/panel.html");
  EXPECT_EQ((std::array{c->width, c->height, c->min_width, c->min_height}), (std::array{300, 470, 160, 240}));
  EXPECT_EQ((std::array{p->width, p->height, p->min_width, p->min_height}), (std::array{1000, 700, 720, 520}));
  EXPECT_EQ(c->title, "Mavo");
  EXPECT_EQ(p->title, "Mavo");
}

}  // namespace
}  // namespace mavo
