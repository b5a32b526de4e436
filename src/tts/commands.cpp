/*
 * Connects the pages' speech commands to the queue in TtsState. Each asynchronous command builds a
 * request whose reply callback answers the page, and posts it for the worker thread to handle.
 * Cancelling bypasses the queue: it raises the calling window's mark, which that window's requests
 * carry and the worker compares with their generation.
 */
#include "tts/commands.h"

#include <chrono>

#include "tts/tts_state.h"

namespace mavo {
namespace {

const char* const kTooLong = "That's too much text to speak at once.";
const char* const kWarmupText = "Hi.";
// Half of kMaxWaitingSpeechText, so two texts of full length can wait together: 4000 + 4000 does
// not exceed 8000.
constexpr std::size_t kMaxSpeechCodePoints = 4000;

json voices_json(const std::vector<VoiceInfo>& voices) {
  json out = json::array();
  for (const auto& v : voices) {
    json item = json::object();
    item["id"] = v.id;
    item["name"] = v.name;
    item["language"] = v.language;
    out.push_back(std::move(item));
  }
  return out;
}

// A refused request never has its reply called, so the error is answered here; an accepted one is
// answered through its reply. Either way the page hears back.
void post(TtsState& state, SpeechRequest request, const Respond& respond) {
  if (auto ok = state.post(std::move(request)); !ok) respond(ok.error());
}

}  // namespace

void register_tts_commands(App& app, const platform::Services&) {
  auto state = app.states().require<TtsState>();
  auto& d = app.dispatcher();
  d.set_async("tts_voices", [state](Args, CommandContext, Respond respond) {
    post(*state, VoicesRequest{[respond](Result<std::vector<VoiceInfo>> r) {
           if (!r) return respond(r.error());
           respond(Reply(voices_json(r.value())));
         }},
         respond);
  });
  d.set_async("tts_synthesize", [state](Args args, CommandContext ctx, Respond respond) {
    std::string text = args.text("text");
    // Refused before queueing, so an overlong text takes no room from others.
    if (code_points(text) > kMaxSpeechCodePoints) return respond(fail(kTooLong, 400));
    SynthesizeRequest r;
    r.text = std::move(text);
    r.voice = args.opt_text("voice");
    r.rate = args.values.at("rate").get<double>();
    r.pitch = args.values.at("pitch").get<double>();
    r.generation = args.values.at("generation").get<std::uint64_t>();
    r.cancelled = state->cancelled(ctx.window);
    r.reply = [respond](Result<std::string> audio) {
      if (!audio) return respond(audio.error());
      respond(Reply::raw(std::move(audio.value())));
    };
    post(*state, std::move(r), respond);
  });
  d.set_async("tts_warmup", [state](Args args, CommandContext ctx, Respond respond) {
    SynthesizeRequest r;
    r.text = kWarmupText;
    r.voice = args.opt_text("voice");
    r.cancelled = state->cancelled(ctx.window);
    // A request is stale only when its generation is below the mark. With the mark at 7 this one
    // gets 7 and runs, until a cancel raises the mark to 8 or more.
    r.generation = r.cancelled->load();  // not stale when posted
    // Taken before posting, so the time reported includes waiting in the queue as well as the
    // synthesis.
    const auto posted = std::chrono::steady_clock::now();
    r.reply = [respond, posted](Result<std::string> audio) {
      if (!audio) return respond(audio.error());
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - posted);
      respond(Reply(json(static_cast<std::uint64_t>(ms.count()))));
    };
    post(*state, std::move(r), respond);
  });
  d.set_sync("tts_cancel", [state](const Args& args, CommandContext& ctx) -> CallResult {
    // Cancelling with 5 stops generations 0 to 4 but not 5. Queued requests stay in place and are
    // answered as cancelled when the worker reaches them.
    state->cancel(ctx.window, args.values.at("generation").get<std::uint64_t>());
    return Reply(json());
  });
}

}  // namespace mavo
