/*
 * Turns a clip of samples into text with one model kept loaded between calls. transcribe looks the
 * model up in the catalog, then holds the state's mutex while the slot is checked, filled if need
 * be, run and read out, so recognitions take turns and unload waits for them. A loaded model is
 * reused only while its name fits and its file still has the stamp it was loaded with.
 * model_status goes through the same digest check without that mutex, so it can answer during a
 * recognition. An exception under the lock marks the cache broken, and from then on transcribe
 * refuses.
 */
#include "stt/recognition.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "core/log.h"
#include "net/utf8.h"
#include "stt/model_file.h"

namespace mavo::stt {
namespace {

const char* const kNotDownloaded = "Speech model isn't downloaded yet";
const char* const kDamaged = "The speech model file was damaged, so it was removed. Download the model again.";

// Logs the system's text and wraps it for the user. It carries no 404, which is kept for a model
// that has to be downloaded.
Error unreadable(const Error& error) {
  log_error("speech model check", error.message);
  return fail("Couldn't read the speech model file: " + error.message);
}

// Only a file that is the published model is ever used: one found in the
// folder, or changed since it was checked, has its digest compared first (as
// the download does), and one that doesn't match is removed.
Result<FileStamp> checked_file(SttState& state, const SpeechModelEntry& entry, const std::string& path) {
  auto checked = check_model_file(state.verified, entry, path);
  if (!checked) return unreadable(checked.error());
  switch (checked->state) {
    case ModelFile::Matches:
      // This stamp belongs to the bytes that were verified; load_model stores it for still_on_disk
      // to compare later.
      return checked->stamp;
    case ModelFile::Damaged:
      return fail(kDamaged, 404);
    case ModelFile::Missing:
      break;
  }
  return fail(kNotDownloaded, 404);
}

// Works in locals and fills a LoadedModel only after every step succeeded, so a failure hands back
// just the error and the slot never sees half a model.
Result<LoadedModel> load_model(SttState& state, const SpeechModelEntry& entry) {
  auto path = model_path(state, entry);
  if (!path) return path.error();
  auto file = checked_file(state, entry, path.value());
  if (!file) return file.error();
  auto context = state.library->load(path.value());
  if (!context) return fail("Couldn't load the speech model: " + context.error().message);
  auto inference = context.value()->new_state();
  if (!inference) return fail("Couldn't start the speech model: " + inference.error().message);
  LoadedModel model;
  model.name = entry.name;
  model.file = file.value();
  model.context = std::move(context.value());
  model.state = std::move(inference.value());
  return model;
}

// A loaded model whose file was removed or replaced since is let go: what
// she hears with is always the file the settings page reports.
bool still_on_disk(const SttState& state, const SpeechModelEntry& entry, const LoadedModel& model) {
  auto path = model_path(state, entry);
  if (!path) return false;
  // Compares size and write time only, which is cheap enough for every recognition. A missing file
  // has no stamp and counts as changed.
  auto stamp = stamp_of(path.value());
  return stamp && *stamp == model.file;
}

std::string collect_text(SpeechState& inference) {
  std::string joined;
  for (const auto& piece : inference.segments()) {
    // Leading empty pieces add no separator: "", "a", "b" gives "a b".
    if (!joined.empty()) joined += ' ';
    joined += utf8::decode_lossy(piece);
  }
  return utf8::trim_white_space(joined);
}

// The locked part, steps from the cache check to the answer.
Result<json> transcribe_locked(SttState& state, const SpeechModelEntry& entry, const std::vector<float>& samples) {
  // The disk is looked at only when the names agree; another name empties the slot just below
  // anyway.
  if (state.slot && state.slot->name == entry.name && !still_on_disk(state, entry, *state.slot)) state.slot.reset();
  if (!state.slot || state.slot->name != entry.name) {
    state.slot.reset();  // a failed switch leaves nothing loaded
    auto loaded = load_model(state, entry);
    if (!loaded) return loaded.error();
    state.slot.emplace(std::move(loaded.value()));
  }
  LoadedModel& model = *state.slot;
  const int threads = recognition_threads(state.config.processors());
  // Started after the load, so "ms" covers recognition and text collection but not reading the
  // model.
  const auto started = std::chrono::steady_clock::now();
  // Refused only once the slot is filled, so a call with an empty clip still loads the model.
  if (samples.empty()) return fail("Speech recognition failed: Input sample buffer was empty.");
  const int code = model.state->run({threads, audio_context_for(entry, samples.size())}, samples);
  if (code != 0) {
    if (code == kStateFreedByLibrary) {
      // The library freed the state on its way out: drop ours without freeing
      // it again and make a fresh one, or unload when that fails too.
      model.state->forget();
      // The context is still good, so only the state is rebuilt and the weights aren't read again.
      // After the reset below, model refers to nothing; the lines that follow may use only code.
      auto fresh = model.context->new_state();
      if (fresh) model.state = std::move(fresh.value());
      else state.slot.reset();
    }
    return fail("Speech recognition failed: " + recognition_error_text(code));
  }
  std::string text = collect_text(*model.state);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  json result = json::object();
  result["text"] = std::move(text);
  result["ms"] = static_cast<std::uint64_t>(ms);
  result["threads"] = threads;
  return result;
}

}  // namespace

// Each sample is a 4-byte float, so the largest body, 3840000 bytes, holds 960000 samples, or 60
// seconds at 16000 a second. An empty body passes and gives no samples. The bytes are copied
// because a string's buffer needn't be aligned for floats.
Result<std::vector<float>> samples_from_body(const std::string& body) {
  if (body.size() % 4 != 0 || body.size() > kMaxAudioBytes) return fail("Audio clip is malformed or too long", 400);
  std::vector<float> samples(body.size() / 4);
  if (!body.empty()) std::memcpy(samples.data(), body.data(), body.size());  // little-endian host
  return samples;
}

std::string model_from_header(const std::string* value) {
  if (!value) return "small.en";
  // One bad character rejects the whole value. An empty value passes and is left to the catalog
  // lookup.
  const bool plain = std::all_of(value->begin(), value->end(), [](char c) { return c == '\t' || (c >= 32 && c <= 126); });
  return plain ? *value : "small.en";
}

// An unknown processor count, reported as 0, gives 2 threads; 6 gives 3, 12 gives 6, and 20 would
// give 10 but is capped at 8.
int recognition_threads(unsigned processors) {
  const unsigned threads = processors >= 6 ? processors / 2 : 2;
  return static_cast<int>(std::min(threads, 8u));
}

// Counts 50 frames for each second of 16000 samples, plus 64 to spare, up to the full window of
// 1500. Three seconds are 48000 samples: 150 + 64 = 214. 0 leaves the window at the library's
// default.
int audio_context_for(const SpeechModelEntry& entry, std::size_t samples) {
  if (!entry.reduced_audio_context) return 0;
  const float frames = static_cast<float>(samples) / 16000.0f * 50.0f;
  return std::min(1500, static_cast<int>(frames) + 64);
}

Result<std::string> model_path(const SttState& state, const SpeechModelEntry& entry) {
  auto dir = state.config.models_dir();
  if (!dir) return dir.error();
  return (std::filesystem::path(dir.value()) / entry.file).string();
}

Result<json> transcribe(SttState& state, const std::string& model, const std::vector<float>& samples) {
  auto entry = find_speech_model(state.config.catalog, model);
  // Looked up before the lock, so an unknown name fails at once instead of waiting for a running
  // recognition.
  if (!entry) return entry.error();
  std::lock_guard lock(state.mutex);
  if (state.broken) return fail("Speech engine is unavailable");
  try {
    return transcribe_locked(state, entry.value(), samples);
  } catch (...) {
    // The throw may have left the slot or the state half changed, so neither is used again;
    // nothing here clears the flag.
    state.broken = true;
    throw;
  }
}

Result<json> model_status(SttState& state, const std::string& model) {
  auto entry = find_speech_model(state.config.catalog, model);
  if (!entry) return entry.error();
  auto path = model_path(state, entry.value());
  if (!path) return path.error();
  auto checked = check_model_file(state.verified, entry.value(), path.value());
  if (!checked) return unreadable(checked.error());
  json status = json::object();
  status["downloaded"] = checked->state == ModelFile::Matches;
  // The catalog's size, given whether or not the file is there.
  status["bytes"] = entry->size;
  return status;
}

void unload(SttState& state) {
  std::lock_guard lock(state.mutex);
  if (!state.broken) state.slot.reset();
}

}  // namespace mavo::stt
