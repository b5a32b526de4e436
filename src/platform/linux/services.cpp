/*
 * Fills one struct with the platform's services, each from its own factory. Shortcuts, notifier
 * and screen grabber contact their server only when used, so making them needs no running session.
 */
#include "platform/services.h"

namespace mavo::platform {

Services make_services(const std::string& product_name) {
  Services s;
  s.shortcuts = make_shortcuts();
  s.notifier = make_notifier(product_name);
  s.dialogs = make_dialogs();
  s.opener = make_opener();
  s.process = make_process_control();
  s.credentials = make_credential_store();
  s.launcher = make_launcher();
  s.tray = make_tray();
  s.speech = make_speech_synth();
  s.resolver = make_resolver();
  s.foreground = make_foreground_watch();
  s.screen = make_screen_grabber();
  s.system = make_system_probe();
  return s;
}

}  // namespace mavo::platform
