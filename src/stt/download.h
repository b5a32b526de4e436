#pragma once
// The checked model download: a ".part" file, the exact size and SHA-256,
// then the final name. Only this ever puts a file under a model's name.
#include <cstdint>
#include <functional>
#include <string>

#include "core/result.h"
#include "stt/stt_state.h"

namespace mavo::stt {

using ProgressSink = std::function<void(std::uint64_t received, std::uint64_t total)>;

// Blocking, any thread; may run for minutes. A second call for a model whose
// download is running waits for it and then finds the finished file.
Result<void> download_model(SttState& state, const std::string& model, const ProgressSink& progress);

}  // namespace mavo::stt
