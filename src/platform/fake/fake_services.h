/*
 * Makes one fake for each platform piece and hands the same objects out through a Services value.
 * The fields keep the concrete fake types, which a test needs to reach the scripted answers and
 * records. Since both sides point at the same fakes, what a test scripts after calling services()
 * still takes effect.
 */
#pragma once
// The fakes of every platform piece, kept by type so tests can script and
// inspect them, and handed out as one Services value.
#include <memory>

#include "platform/fake/fake_credential_store.h"
#include "platform/fake/fake_dialogs.h"
#include "platform/fake/fake_foreground.h"
#include "platform/fake/fake_launcher.h"
#include "platform/fake/fake_notifier.h"
#include "platform/fake/fake_opener.h"
#include "platform/fake/fake_process.h"
#include "platform/fake/fake_resolver.h"
#include "platform/fake/fake_shortcuts.h"
#include "platform/fake/fake_speech_synth.h"
#include "platform/fake/fake_screen.h"
#include "platform/fake/fake_shortcuts.h"
#include "platform/fake/fake_system_probe.h"
#include "platform/fake/fake_tray.h"
#include "platform/services.h"

namespace mavo::platform::fake {

// Each default-built FakeServices gets fresh fakes, so tests share no state through them. A copy
// duplicates only the pointers and drives the same fakes.
struct FakeServices {
  std::shared_ptr<FakeShortcuts> shortcuts = std::make_shared<FakeShortcuts>();
  std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
  std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
  std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
  std::shared_ptr<FakeProcessControl> process = std::make_shared<FakeProcessControl>();
  std::shared_ptr<FakeCredentialStore> credentials = std::make_shared<FakeCredentialStore>();
  std::shared_ptr<FakeLauncher> launcher = std::make_shared<FakeLauncher>();
  std::shared_ptr<FakeTray> tray = std::make_shared<FakeTray>();
  std::shared_ptr<FakeSpeechSynth> speech = std::make_shared<FakeSpeechSynth>();
  std::shared_ptr<FakeResolver> resolver = std::make_shared<FakeResolver>();
  std::shared_ptr<FakeForegroundWatch> foreground = std::make_shared<FakeForegroundWatch>();
  std::shared_ptr<FakeScreenGrabber> screen = std::make_shared<FakeScreenGrabber>();
  std::shared_ptr<FakeSystemProbe> system = std::make_shared<FakeSystemProbe>();

  // Const covers only the pointers, so the fakes handed out can still be changed. Putting another
  // fake into a field later does not reach a Services made before. A new piece needs a line here
  // besides its field, or Services keeps its own default for it.
  Services services() const {
    Services s;
    s.shortcuts = shortcuts;
    s.notifier = notifier;
    s.dialogs = dialogs;
    s.opener = opener;
    s.process = process;
    s.credentials = credentials;
    s.launcher = launcher;
    s.tray = tray;
    s.speech = speech;
    s.resolver = resolver;
    s.foreground = foreground;
    s.screen = screen;
    s.system = system;
    return s;
  }
};

}  // namespace mavo::platform::fake
