#include "stt/logging.h"

#include <ggml.h>
#include <whisper.h>

#include <mutex>
#include <string>

namespace mavo {
namespace {
void discard(enum ggml_log_level, const char* text, void*) {
  // Convert and drop: the speech libraries write nothing to the terminal.
  std::string ignored = text ? text : "";
  (void)ignored;
}
}  // namespace

void silence_speech_logs() {
  static std::once_flag once;
  std::call_once(once, [] {
    whisper_log_set(&discard, nullptr);
    ggml_log_set(&discard, nullptr);
  });
}

}  // namespace mavo
