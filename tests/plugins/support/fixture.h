#pragma once
// An App on the fake desktop with both windows, the plugins registered and the
// XDG folders in a fresh temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_services.h"
#include "shell/app.h"
#include "shell/bridge.h"
#include "shell/config.h"

namespace mavo::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

struct Answer {
  int status = 0;
  json value;        // the parsed JSON of a 200
  std::string text;  // the body as sent
};

class PluginsTest : public ::testing::Test {
 protected:
  PluginsTest();
  ~PluginsTest() override;
  // One call as the page in window makes it, through the bridge.
  Answer call(const std::string& window, const std::string& name, const json& args = json::object());
  // Events with that name the page in window was sent, payloads in order.
  std::vector<json> events(const std::string& window, const std::string& name);
  platform::fake::FakeWindow& win(const std::string& label) { return *desktop.fake(label); }

  TempDir temp;
  AppConfig config;
  platform::fake::FakeDesktop desktop;
  platform::fake::FakeServices fakes;
  std::shared_ptr<platform::fake::FakeShortcuts>& shortcuts = fakes.shortcuts;
  std::shared_ptr<platform::fake::FakeNotifier>& notifier = fakes.notifier;
  std::shared_ptr<platform::fake::FakeDialogs>& dialogs = fakes.dialogs;
  std::shared_ptr<platform::fake::FakeOpener>& opener = fakes.opener;
  std::shared_ptr<platform::fake::FakeProcessControl>& process = fakes.process;
  std::unique_ptr<App> app;
  std::unique_ptr<Bridge> bridge;
};

}  // namespace mavo::test
