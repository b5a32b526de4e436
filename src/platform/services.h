#pragma once
// Every platform piece the host uses, built once at start-up (the real ones)
// or from the fakes in tests, and handed to each area's registration.
#include <memory>
#include <string>

#include "platform/credential_store.h"
#include "platform/dialogs.h"
#include "platform/foreground.h"
#include "platform/launcher.h"
#include "platform/notifier.h"
#include "platform/opener.h"
#include "platform/process.h"
#include "platform/resolver.h"
#include "platform/shortcuts.h"
#include "platform/speech_synth.h"
#include "platform/screen.h"
#include "platform/shortcuts.h"
#include "platform/system_probe.h"
#include "platform/tray.h"

namespace mavo::platform {

struct Services {
  std::shared_ptr<Shortcuts> shortcuts;
  std::shared_ptr<Notifier> notifier;
  std::shared_ptr<Dialogs> dialogs;
  std::shared_ptr<Opener> opener;
  std::shared_ptr<ProcessControl> process;
  std::shared_ptr<CredentialStore> credentials;
  std::shared_ptr<Launcher> launcher;
  std::shared_ptr<Tray> tray;
  std::shared_ptr<SpeechSynth> speech;
  std::shared_ptr<Resolver> resolver;
  std::shared_ptr<ForegroundWatch> foreground;
  std::shared_ptr<ScreenGrabber> screen;
  std::shared_ptr<SystemProbe> system;
  // Areas that bring a platform piece add its member here.
};

// The real pieces of this system. Main thread, once, before the first window.
Services make_services(const std::string& product_name);

}  // namespace mavo::platform
