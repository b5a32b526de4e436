// The microphone is offered to our own pages only.
#include <gtest/gtest.h>

#include "platform/linux/media_permission.h"

namespace mavo {
namespace {

TEST(MediaPermission, OwnPagesOnly) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"mavo://localhost/companion.html", true}, {"mavo://localhost", true},          {"mavo://localhost/", true},
      {"mavo://localhost.example/x", false},     {"mavo://localhostx/", false},       {"https://localhost/", false},
      {"mavo://other/localhost", false},         {"ipc://localhost/stt_status", false}, {"", false},
  };
  for (const auto& [uri, own] : cases) EXPECT_EQ(platform::gtk::is_own_page(uri), own) << uri;
}

}  // namespace
}  // namespace mavo
