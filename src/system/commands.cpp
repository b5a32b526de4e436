#include "system/commands.h"

#include "system/capture.h"
#include "system/image.h"

namespace mavo {
namespace {

json system_info(platform::SystemProbe& probe, const std::string& version) {
  const auto memory = probe.memory();
  json gpus = json::array();
  for (const auto& gpu : probe.gpus()) gpus.push_back({{"name", gpu.name}, {"dedicatedVramBytes", gpu.dedicated_vram_bytes}});
  const unsigned cpus = probe.cpu_count();
  std::string os = probe.os_name();
  return json{{"totalMemoryBytes", memory.total_bytes},
              {"availableMemoryBytes", memory.available_bytes},
              {"cpuCount", cpus == 0 ? 1u : cpus},
              {"gpus", std::move(gpus)},
              {"os", os.empty() ? std::string("linux") : os},
              {"appVersion", version}};
}

}  // namespace

void register_system_commands(App& app, const platform::Services& services) {
  auto& d = app.dispatcher();
  auto probe = services.system;
  auto watch = services.foreground;
  auto grabber = services.screen;
  d.set_sync("system_info", [probe](const Args&, CommandContext& ctx) -> CallResult {
    return Reply(system_info(*probe, ctx.app.config().version));
  });
  d.set_sync("process_memory", [probe](const Args&, CommandContext&) -> CallResult { return Reply(probe->process_memory()); });
  d.set_sync("fullscreen_busy", [watch](const Args&, CommandContext&) -> CallResult { return Reply(watch->fullscreen()); });
  // Asked now, beside the rest of start-up: the companion's avatar waits for
  // the answer before it makes its renderer, a moment after its page starts.
  app.runtime().spawn_blocking([probe] { (void)probe->gl_renderer(); });
  d.set_async("system_gl_renderer", [&app, probe](Args, CommandContext, Respond respond) {
    app.runtime().spawn_blocking([probe, respond = std::move(respond)] { respond(Reply(probe->gl_renderer())); });
  });
  d.set_async("capture_screen", [&app, grabber](Args args, CommandContext ctx, Respond respond) {
    std::uint32_t given = 0;
    const bool has = args.has("maxWidth");
    if (has) given = args.values.at("maxWidth").get<std::uint32_t>();
    const std::uint32_t limit = capture::width_limit(has ? &given : nullptr);
    // The panel asking is the user's review of their screen: it never shows
    // itself covering the window they meant, whichever of its buttons asked.
    const bool all = (args.has("hideAll") && args.boolean("hideAll")) || ctx.window == "panel";
    const auto hide = all ? capture::Hide::AllWindows : capture::Hide::Companion;
    app.runtime().spawn_blocking([&app, grabber, limit, hide, respond = std::move(respond)] {
      auto shot = capture::capture_with_windows_hidden(app, *grabber, limit, hide);
      if (!shot) return respond(shot.error());
      respond(Reply(std::move(shot.value())));
    });
  });
}

}  // namespace mavo
