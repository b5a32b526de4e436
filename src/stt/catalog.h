#pragma once
// The two speech models the host knows, where they live on disk, and where
// they are fetched from.
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

namespace mavo::stt {

struct SpeechModelEntry {
  std::string name;
  std::string file;
  std::string sha256;  // 64 lower-case hex digits of the whole file
  std::uint64_t size = 0;
  bool reduced_audio_context = false;  // recognition sizes the audio window to the clip
};

// base.en, then small.en.
const std::vector<SpeechModelEntry>& default_catalog();

// The address files are fetched from: the model repository followed by
// "/resolve/main/"; the catalog file name is appended.
extern const char* const kModelBaseUrl;

// "tiny.en" stands for base.en; any other unknown name fails with
// "Unknown speech model <name>".
Result<SpeechModelEntry> find_speech_model(const std::vector<SpeechModelEntry>& catalog, const std::string& name);

// Any thread. The models folder below the application data folder, created
// with its parents every time; fails with the file system's text.
Result<std::string> default_models_dir();

}  // namespace mavo::stt
