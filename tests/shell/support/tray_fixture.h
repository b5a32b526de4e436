#pragma once
// The shell with her tray set up as start-up sets it: her shape and the tray's
// check marks kept as state, the companion's commands answering, on the fake
// services. Tests add the commands and handlers their case needs.
#include <gtest/gtest.h>

#include <memory>

#include "platform/fake/fake_services.h"
#include "shell/companion.h"
#include "shell/tray.h"
#include "tests/shell/support/shell_fixture.h"

namespace mavo::test_support {

class TrayFixture : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    if (HasFatalFailure()) return;
    services = fakes.services();
    app->states().manage(std::make_shared<CompanionShape>());
    app->states().manage(
        std::make_shared<TrayState>(TrayCheck{services.tray, "click_through"}, TrayCheck{services.tray, "pause"},
                                    TrayCheck{services.tray, "awareness"}));
    register_companion_commands(*app, services);
    ASSERT_TRUE(setup_tray(*app, services).ok());
  }

  platform::fake::FakeServices fakes;
  platform::Services services;
};

}  // namespace mavo::test_support
