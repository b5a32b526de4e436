#pragma once
// Local recognition with the cached model: the body checks, the thread rule,
// the audio window and the cache's switch and error rules.
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "stt/stt_state.h"

namespace mavo::stt {

inline constexpr std::size_t kMaxAudioBytes = 3840000;

// The samples of a raw audio body, or "Audio clip is malformed or too long".
Result<std::vector<float>> samples_from_body(const std::string& body);

// The model name of the request header: "small.en" when missing or not plain text.
std::string model_from_header(const std::string* value);

// Half the logical processors from six on, else 2; never more than 8.
int recognition_threads(unsigned processors);

// The audio window for a clip: reduced models follow its length.
int audio_context_for(const SpeechModelEntry& entry, std::size_t samples);

// Blocking (the blocking pool). The Transcript {text, ms, threads}.
Result<json> transcribe(SttState& state, const std::string& model, const std::vector<float>& samples);

// The file name's path in the models folder, or the folder's error.
Result<std::string> model_path(const SttState& state, const SpeechModelEntry& entry);

// Blocking (the blocking pool): reads the model file unless it was checked
// before. ModelStatus {downloaded, bytes}: downloaded only for the published
// model's bytes; a file of the right size and other bytes is removed. Takes
// no lock a recognition holds.
Result<json> model_status(SttState& state, const std::string& model);

// Empties the slot unless the cache is broken; waits for a running recognition.
void unload(SttState& state);

}  // namespace mavo::stt
