#include "data/commands.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "data/export_file.h"
#include "plugins/chosen_file.h"
#include "plugins/sql.h"
#include "shell/guarded.h"

namespace mavo {
namespace {

const char* const kBusy = "An export is already being written; wait for it to finish.";
const char* const kStopped = "The export was stopped because Mavo is quitting. Export again after the next start.";

// One export at a time: it reads the whole database and writes for seconds.
// The next may wait for the thread of the one that has just answered.
constexpr LongKind kExportWork{"data_export", 1, 1};
constexpr auto kProgressEvery = std::chrono::milliseconds(100);
// How often an export that waits for the pages' migration looks again.
constexpr auto kMigrationLook = std::chrono::milliseconds(250);

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

void register_data_commands(App& app, DataExportLimits limits) {
  auto chosen = app.states().require<ChosenFiles>();
  auto sql = app.states().require<SqlState>();
  // From the call until just before its answer.
  auto running = std::make_shared<std::atomic<bool>>(false);
  // Set as Mavo quits (from the tray or on SIGTERM): the writer ends at its
  // next piece, and its unfinished file goes with it, long before the quit
  // stops waiting for it.
  auto stopping = std::make_shared<std::atomic<bool>>(false);
  app.workers().add("data export", [stopping] { *stopping = true; });

  // The rows never cross to the page: its web process also draws the
  // companion, and a page-built file held her frames and the whole text at
  // once. The page hears how far it got and, at the end, the file's size.
  app.dispatcher().set_async("data_export", [&app, chosen, sql, running, stopping, limits](Args args, CommandContext ctx, Respond respond) {
    // Refused before the admission is used up: the chosen file may still be written once this one ends.
    if (running->exchange(true)) return respond(fail(kBusy, 503));
    if (*stopping) {
      *running = false;
      return respond(fail(kStopped, 503));
    }
    auto file = chosen->take(ctx.window, args.text("path"));
    if (!file) {
      *running = false;
      return respond(file.error());
    }
    // What an earlier run left and could not remove then is tried again, beside this export.
    chosen->sweep_later(app.runtime());
    auto channel = args.channels.at("onProgress");
    auto work = [chosen, sql, running, stopping, channel, respond, limits,
                 file = std::shared_ptr<ChosenFile>(std::move(file.value()))]() mutable {
      CallResult outcome = guarded("data_export", [&]() -> CallResult {
        data::ExportSink sink;
        sink.write = [&](std::string_view piece) -> Result<void> {
          if (*stopping) return fail(kStopped, 503);
          return file->write(piece);
        };
        // The start, the end, and between them about ten times a second:
        // each message is a script the page's web process runs and a repaint.
        sink.progress = [&, told = std::chrono::steady_clock::time_point()](const data::ExportProgress& p) mutable {
          const auto now = std::chrono::steady_clock::now();
          if (p.done != 0 && p.done != p.total && now - told < kProgressEvery) return;
          told = now;
          channel->send(json{{"done", p.done}, {"total", p.total}});
        };
        // Asked for at a start, the export waits for the pages to bring the
        // database to its current tables: read before, it would fail on a
        // column not added yet, or leave out rows still in an older table.
        const auto give_up = std::chrono::steady_clock::now() + limits.migration_wait;
        for (;;) {
          auto written = data::write_export(sql->file(), now_ms(), sink);
          if (written) break;
          if (written.error().status != data::kNotMigratedStatus || std::chrono::steady_clock::now() >= give_up)
            return written.error();
          if (*stopping) return fail(kStopped, 503);
          std::this_thread::sleep_for(kMigrationLook);
        }
        if (*stopping) return fail(kStopped, 503);
        auto bytes = file->finish();
        if (!bytes) return bytes.error();
        return Reply(json{{"bytes", *bytes}});
      });
      // What an export that failed wrote is gone before the page hears of it.
      file.reset();
      *running = false;
      respond(std::move(outcome));
    };
    if (!app.runtime().spawn_long(kExportWork, std::move(work))) {
      *running = false;
      respond(fail(kBusy, 503));
    }
  });
}

}  // namespace mavo
