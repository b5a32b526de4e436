#include "stt/commands.h"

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

// A download runs for minutes (or waits for another of the same model): long
// work, two at once (both models), a few more waiting.
constexpr LongKind kDownloadWork{"stt_download", 2, 4};
// An upload takes up to 30 s, and reading the key may wait on an unlock
// prompt for minutes: long work too, never one of the runtime's tasks.
constexpr LongKind kCloudWork{"stt_cloud_transcribe", 2, 4};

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

  d.set_sync("stt_status", [state](const Args& args, CommandContext&) -> CallResult {
    return as_reply(stt::model_status(*state, args.text("model")));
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

  d.set_async("stt_download", [&app, state](Args args, CommandContext, Respond respond) {
    const bool taken = app.runtime().spawn_long(kDownloadWork, [state, model = args.text("model"), channel = args.channels.at("onProgress"), respond] {
      respond(guarded("stt_download", [&]() -> CallResult {
        auto done = stt::download_model(*state, model, [&channel](std::uint64_t received, std::uint64_t total) {
          channel->send(json{{"received", received}, {"total", total}});
        });
        if (!done) return done.error();
        return Reply(json());
      }));
    });
    if (!taken) respond(fail(kDownloadsBusy, 503));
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
