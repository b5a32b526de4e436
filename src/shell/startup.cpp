#include "shell/startup.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "awareness/awareness_state.h"
#include "awareness/commands.h"
#include "core/memory.h"
#include "core/paths.h"
#include "data/commands.h"
#include "net/commands.h"
#include "system/launch.h"
#include "net/net_state.h"
#include "platform/child_environment.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/services.h"
#include "platform/signals.h"
#include "plugins/plugins.h"
#include "plugins/sql.h"
#include "plugins/store.h"
#include "shell/app.h"
#include "shell/bridge.h"
#include "shell/bridge_script.h"
#include "shell/companion.h"
#include "shell/core_plugins.h"
#include "shell/early_poster.h"
#include "shell/events.h"
#include "shell/panel.h"
#include "shell/quit.h"
#include "shell/second_launch.h"
#include "shell/startup_trace.h"
#include "shell/tray.h"
#include "shell/windows.h"
#include "stt/commands.h"
#include "stt/logging.h"
#include "stt/scripted_engine.h"
#include "stt/stt_state.h"
#include "tts/commands.h"
#include "system/commands.h"
#include "tts/tts_state.h"
#include "web/commands.h"
#include "web/web_state.h"

namespace mavo {
namespace {

constexpr const char* kAppId = "app.mavo.companion";
constexpr int kFatal = 101;

[[noreturn]] void fatal(const std::string& text, int code = kFatal) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  std::_Exit(code);
}

// The generated configuration is built on a thread of its own with an 8 MiB
// stack, and start-up waits for it.
AppConfig build_context() {
  struct Job {
    std::optional<Result<AppConfig>> result;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        static_cast<Job*>(p)->result.emplace(generate_context());
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result)
    fatal("the generated context failed during creation: " + (job.result ? job.result->error().message : std::string("no result")));
  return std::move(job.result->value());
}

}  // namespace

int run(int argc, char** argv) {
  bool automation = false;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--automation") automation = true;

  // First: a burst of long spoken replies leaves nothing behind. How the
  // pages are painted was set by the launcher, where no thread ran yet; the
  // host's libraries have started threads of their own by now, so nothing
  // here changes the environment.
  return_large_blocks_to_the_system();
  // What the programs she starts inherit is the environment as it is now.
  (void)platform::child_environment();

  // 0. A crash from here on starts Mavo again (it takes what a crashed run
  // passed on). Requests to end are ours from the first moment; one that
  // comes while Mavo starts is answered once the windows exist.
  const auto restart = platform::start_again_after_crashes();
  const auto after_crash = windows_after_crash(restart);
  static EndRequests end_requests;
  platform::watch_end_requests([] { end_requests.request(); });

  // 1. Single instance first: a second launch tells the running copy and ends.
  auto runtime_dir = paths::runtime_dir();
  if (!runtime_dir) fatal("error while building Mavo: " + runtime_dir.error().message);
  static LaunchKnocks knocks;
  auto lock = platform::make_instance_lock(runtime_dir.value(), kAppId);
  auto first = lock->acquire([] { knocks.knock(); });
  if (!first) fatal("error while building Mavo: " + first.error().message);
  if (!first.value()) {
    // Handed over: ended at once, as every end of the host is, rather than by
    // the libraries' destructors while their threads run (WebKit's allocator
    // starts one as it loads).
    std::fflush(nullptr);
    std::_Exit(0);
  }

  // The speech library stays quiet from before it is first loaded.
  silence_speech_logs();

  // 2. The shared HTTP client.
  auto client = HttpClient::create();
  if (!client) fatal("http client: " + client.error().message);

  // 3. The generated context.
  static AppConfig config = build_context();

  std::error_code ec;
  std::filesystem::create_directories(paths::webview_dir(), ec);
  platform::DesktopOptions options{kAppId, paths::webview_dir(), automation};
  auto desktop = platform::make_desktop(options);
  App app(*desktop, config);

  // 4. The managed states, each built here once, and the plugins in their order.
  const platform::Services services = platform::make_services(config.product_name);
  app.states().manage(std::make_shared<StoreState>(paths::app_data_dir()));
  app.states().manage(std::make_shared<SqlState>(paths::app_config_dir()));
  const auto peers = net::TestPeers::for_run(automation, std::getenv("MAVO_TEST_PEERS"));
  app.states().manage(std::make_shared<NetState>(client.value(), peers));
  SttConfig stt_config;
  stt_config.peers = peers;
  stt_config.catalog = stt::catalog_for_run(automation);
  app.states().manage(std::make_shared<SttState>(stt::library_for_run(automation), stt_config));
  app.states().manage(std::make_shared<TtsState>(services.speech));
  auto web = std::make_shared<WebState>();
  web->peers = peers;
  app.states().manage(web);
  auto awareness = std::make_shared<awareness::AwarenessState>(
      services.foreground, [&app](const awareness::ForegroundApp& record) { app.emit(events::kForeground, to_json(record)); });
  app.states().manage(awareness);
  app.workers().add("foreground watcher", [awareness] { awareness->stop(); });
  app.states().manage(std::make_shared<CompanionShape>());
  app.states().manage(std::make_shared<TrayState>(TrayCheck{services.tray, "click_through"},
                                                  TrayCheck{services.tray, "pause"},
                                                  TrayCheck{services.tray, "awareness"}));
  register_plugins(app, services);
  register_core_plugins(app);

  // 5. Commands, setup, window events.
  register_panel_commands(app, services);
  register_companion_commands(app, services);
  register_start_commands(app);
  register_tray_commands(app, services);
  register_net_commands(app, services);
  register_stt_commands(app, services);
  // The approved list is read from the very store the pages write through.
  register_launch_commands(app, services, restart ? restart->server : nullptr);
  register_tts_commands(app, services);
  register_web_commands(app, services);
  register_awareness_commands(app, services);
  register_system_commands(app, services);
  register_data_commands(app);
  const Assets assets(generated::asset_table());
  Bridge bridge(app, assets);
  desktop->set_request_handler([&bridge](platform::WebRequest r, platform::Responder respond) {
    bridge.handle(std::move(r), std::move(respond));
  });
  install_window_handlers(app, after_crash);

  // 6. Build: setup hook, then both windows, hidden. The settings file is
  // read first, so that a damaged one is set aside and the pages can say so.
  if (auto ok = setup_tray(app, services); !ok) fatal("error while building Mavo: " + ok.error().message);
  std::vector<std::string> notices;
  if (auto store = app.states().get<StoreState>()) {
    if (auto notice = store->damaged_notice()) notices.push_back(*notice);
    if (after_crash) {
      const auto now = std::chrono::steady_clock::now().time_since_epoch();
      keep_noted_drag(*store, *after_crash, std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    }
  }
  for (auto desc : config.windows) {
    desc.init_script = bridge_script(desc.label, notices, services.tray->shown());
    // The companion is what a start shows; the panel's page loads behind it.
    desc.page_held = desc.label != "companion";
    if (after_crash && desc.label == "panel") desc.url = noted_panel_url(desc.url, *after_crash);
    if (auto w = desktop->create_window(desc); !w) fatal("error while building Mavo: " + w.error().message);
  }
  if (after_crash) place_noted_panel(*desktop, *after_crash);
  startup_trace("windows created");
  shape_companion(app);
  start_companion(app, assets);
  knocks.ready(app);
  end_requests.ready(app);

  // 7. The event loop.
  return desktop->run();
}

}  // namespace mavo
