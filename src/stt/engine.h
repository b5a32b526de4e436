#pragma once
// A thin layer over whisper.cpp, so that the cache and its error handling can
// be tested with scripted codes. One context per model file; one inference
// state per context, used by one recognition at a time.
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"

namespace mavo::stt {

// What one recognition asks of the library beyond the fixed settings
// (English, greedy, no timestamps, one segment, the name prompt).
struct RecognitionParams {
  int threads = 2;
  int audio_ctx = 0;  // 0: the full 30 s window
};

// The library returns this after it has already freed the state itself.
inline constexpr int kStateFreedByLibrary = -7;

class SpeechState {
 public:
  virtual ~SpeechState() = default;
  // Blocking; the caller holds the cache lock. The library's result code.
  virtual int run(const RecognitionParams& params, const std::vector<float>& samples) = 0;
  // The segment texts of the last run, as the library's bytes.
  virtual std::vector<std::string> segments() = 0;
  // The library freed the state already: the destructor must not free it again.
  virtual void forget() = 0;
};

class SpeechContext {
 public:
  virtual ~SpeechContext() = default;
  // Blocking. Fails with the library's reason.
  virtual Result<std::unique_ptr<SpeechState>> new_state() = 0;
};

class SpeechLibrary {
 public:
  virtual ~SpeechLibrary() = default;
  // Blocking; any thread. Fails with the library's reason.
  virtual Result<std::shared_ptr<SpeechContext>> load(const std::string& path) = 0;
};

// whisper.cpp on the CPU: no GPU, no flash attention.
std::shared_ptr<SpeechLibrary> make_whisper_library();

// The sentence after "Speech recognition failed: " for a library result code.
std::string recognition_error_text(int code);

}  // namespace mavo::stt
