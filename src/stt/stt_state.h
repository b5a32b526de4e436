#pragma once
// The speech recognition state: the one-slot model cache and what the
// commands are configured with (tests point the catalog, the addresses and
// the library at their own).
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "stt/catalog.h"
#include "net/test_peers.h"
#include "stt/engine.h"
#include "stt/model_file.h"
#include "web/address.h"

namespace mavo {

struct SttConfig {
  std::vector<stt::SpeechModelEntry> catalog = stt::default_catalog();
  std::string model_base_url = stt::kModelBaseUrl;
  std::string openai_base_url = "https://api.openai.com";
  std::function<Result<std::string>()> models_dir = stt::default_models_dir;
  // A download that waits this long for its answer or for more of its body ends.
  std::chrono::seconds download_stall{60};
  web::ConnectOverride connect_override;  // tests only: where a checked address is really reached
  net::TestPeers peers;                   // desktop test runs only
  std::function<unsigned()> processors = [] { return std::thread::hardware_concurrency(); };
};

struct LoadedModel {
  std::string name;  // catalog name, never "tiny.en"
  stt::FileStamp file;  // the checked file it was loaded from
  std::shared_ptr<stt::SpeechContext> context;
  std::unique_ptr<stt::SpeechState> state;  // destroyed before the context
  ~LoadedModel() { state.reset(); }
  LoadedModel() = default;
  LoadedModel(LoadedModel&&) = default;
  LoadedModel& operator=(LoadedModel&&) = default;
};

struct SttState {
  explicit SttState(std::shared_ptr<stt::SpeechLibrary> lib = stt::make_whisper_library(), SttConfig cfg = {})
      : library(std::move(lib)), config(std::move(cfg)) {}

  std::shared_ptr<stt::SpeechLibrary> library;
  const SttConfig config;
  std::shared_ptr<platform::Resolver> resolver;  // set by the speech commands' registration

  std::mutex mutex;               // the cache: held for a whole recognition
  std::optional<LoadedModel> slot;
  bool broken = false;            // a recognition ended abnormally while holding the lock
  // Model files whose digest matched: what status, download and recognition
  // take for the published model without reading it again.
  stt::VerifiedFiles verified;

  // One download per model file at a time.
  std::mutex downloads_mutex;
  std::map<std::string, std::shared_ptr<std::mutex>> downloads;
  std::shared_ptr<std::mutex> download_lock(const std::string& file) {
    std::lock_guard lock(downloads_mutex);
    auto& slot_lock = downloads[file];
    if (!slot_lock) slot_lock = std::make_shared<std::mutex>();
    return slot_lock;
  }
};

}  // namespace mavo
