#pragma once
// An App on the fake desktop with both configured windows and the bridge
// answering its requests, as start-up assembles it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/fake/fake_desktop.h"
#include "shell/app.h"
#include "shell/bridge.h"

namespace mavo::test_support {

class ShellFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto cfg = generate_context();
    ASSERT_TRUE(cfg.ok());
    config = std::make_unique<AppConfig>(cfg.value());
    app = std::make_unique<App>(desktop, *config);
    for (const auto& window : config->windows) ASSERT_TRUE(desktop.create_window(window).ok());
    bridge = std::make_unique<Bridge>(*app, Assets(generated::asset_table()));
    desktop.set_request_handler([this](platform::WebRequest r, platform::Responder respond) {
      bridge->handle(std::move(r), std::move(respond));
    });
  }

  // How many times the page of that window was sent the event.
  int times_told(const std::string& label, const std::string& event) {
    int n = 0;
    for (const auto& s : desktop.fake(label)->scripts) n += s.find(event) != std::string::npos;
    return n;
  }

  platform::fake::FakeDesktop desktop;
  std::unique_ptr<AppConfig> config;
  std::unique_ptr<App> app;
  std::unique_ptr<Bridge> bridge;
};

}  // namespace mavo::test_support
