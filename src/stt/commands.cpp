#include "stt/commands.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/log.h"
#include "shell/guarded.h"
#include "stt/cloud.h"
#include "stt/download.h"
#include "stt/model_file.h"
#include "stt/recognition.h"

namespace mavo {
namespace {

const char* const kStopped = "The speech engine stopped unexpectedly.";
const char* const kDownloadsBusy = "Other speech model downloads are still running; try again once they have finished.";
const char* const kCloudBusy = "Too many recordings are waiting to be transcribed; try again in a moment.";

// A download runs for minutes: long work, two at once (both models), a few
// more waiting. A second call for a model already downloading takes no
// thread: it hears the running download's outcome.
constexpr LongKind kDownloadWork{"stt_download", 2, 4};
// An upload takes up to 30 s, and reading the key may wait on an unlock
// prompt for minutes: long work too, never one of the runtime's tasks.
constexpr LongKind kCloudWork{"stt_cloud_transcribe", 2, 4};

// The downloads running, by model; a later call for one of them joins it.
struct Download {
  struct Caller {
    std::shared_ptr<Channel> channel;  // hears the progress from when it joined
    Respond respond;
  };
  std::vector<Caller> callers;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> last;  // progress so far: received, total
};
struct Downloads {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Download>> running;
};

CallResult as_reply(Result<json> r) {
  if (!r) return r.error();
  return Reply(std::move(r.value()));
}

// The samples of an audio command's body, or the sentence for a wrong one.
Result<std::vector<float>> audio_of(const Args& args) {
  if (!args.has_raw) return fail("Expected raw audio", 400);
  return stt::samples_from_body(args.raw);
}

const std::string* header(const Args& args, const std::string& name) {
  auto it = args.headers.find(name);
  return it == args.headers.end() ? nullptr : &it->second;
}

}  // namespace

void register_stt_commands(App& app, const platform::Services& services) {
  auto state = app.states().require<SttState>();
  auto store = services.credentials;
  // Model downloads meet the page reader's address rules, through the same lookups.
  state->resolver = services.resolver;
  // Nothing downloads yet: any ".part" there is left from a download cut short.
  if (auto dir = state->config.models_dir()) stt::remove_stale_parts(dir.value());
  auto& d = app.dispatcher();

  // A file not checked yet is read whole (a second or so for the larger
  // model): never on the main loop, and the page says "checking" meanwhile.
  d.set_async("stt_status", [&app, state](Args args, CommandContext, Respond respond) {
    app.runtime().spawn_blocking([state, model = args.text("model"), respond = std::move(respond)] {
      respond(guarded("stt_status", [&] { return as_reply(stt::model_status(*state, model)); }));
    });
  });

  d.set_sync("stt_unload", [state](const Args&, CommandContext&) -> CallResult {
    stt::unload(*state);
    return Reply(json());
  });

  d.set_async("stt_transcribe", [&app, state](Args args, CommandContext, Respond respond) {
    auto samples = audio_of(args);
    if (!samples) return respond(samples.error());
    std::string model = stt::model_from_header(header(args, "x-mavo-model"));
    app.runtime().spawn_blocking([state, model = std::move(model), samples = std::move(samples.value()), respond] {
      try {
        respond(as_reply(stt::transcribe(*state, model, samples)));
      } catch (const std::exception& e) {
        log_error("stt_transcribe", e.what());
        respond(fail(kStopped));
      }
    });
  });

  auto downloads = std::make_shared<Downloads>();
  d.set_async("stt_download", [&app, state, downloads](Args args, CommandContext, Respond respond) {
    const std::string model = args.text("model");
    std::shared_ptr<Download> download;
    {
      std::lock_guard lock(downloads->mutex);
      if (auto it = downloads->running.find(model); it != downloads->running.end()) {
        // Already downloading: this call hears how far it got, then the same
        // progress and outcome, and holds no thread meanwhile.
        auto channel = args.channels.at("onProgress");
        it->second->callers.push_back({channel, std::move(respond)});
        if (const auto& last = it->second->last) channel->send(json{{"received", last->first}, {"total", last->second}});
        return;
      }
      download = std::make_shared<Download>();
      download->callers.push_back({args.channels.at("onProgress"), respond});
      downloads->running.emplace(model, download);
    }
    auto finish = [downloads, model, download](const CallResult& outcome) {
      std::vector<Download::Caller> callers;
      {
        std::lock_guard lock(downloads->mutex);
        downloads->running.erase(model);
        callers.swap(download->callers);
      }
      for (const auto& caller : callers) caller.respond(outcome);
    };
    const bool taken = app.runtime().spawn_long(kDownloadWork, [state, downloads, model, download, finish] {
      finish(guarded("stt_download", [&]() -> CallResult {
        auto done = stt::download_model(*state, model, [&](std::uint64_t received, std::uint64_t total) {
          std::vector<std::shared_ptr<Channel>> channels;
          {
            std::lock_guard lock(downloads->mutex);
            download->last.emplace(received, total);
            for (const auto& caller : download->callers) channels.push_back(caller.channel);
          }
          for (const auto& channel : channels) channel->send(json{{"received", received}, {"total", total}});
        });
        if (!done) return done.error();
        return Reply(json());
      }));
    });
    if (!taken) finish(fail(kDownloadsBusy, 503));
  });

  d.set_async("stt_cloud_transcribe", [&app, state, store](Args args, CommandContext, Respond respond) {
    auto samples = audio_of(args);
    if (!samples) return respond(samples.error());
    const bool taken = app.runtime().spawn_long(kCloudWork, [state, store, samples = std::move(samples.value()), respond] {
      respond(guarded("stt_cloud_transcribe", [&] {
        return as_reply(stt::cloud_transcribe(*store, state->config.openai_base_url, samples));
      }));
    });
    if (!taken) respond(fail(kCloudBusy, 503));
  });
}

}  // namespace mavo
