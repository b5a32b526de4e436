#pragma once
// Cloud transcription with the user's own OpenAI key, which the host reads
// from the vault itself and sends only to OpenAI's API host.
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "platform/credential_store.h"

namespace mavo::stt {

inline constexpr const char* kOpenAiHost = "api.openai.com";

// 16 kHz mono 16-bit PCM with the 44-byte header.
std::string write_wav(const std::vector<float>& samples);

// Blocking, at most about 30 s. base_url: scheme and authority the request
// goes to ("https://api.openai.com"; a local peer in tests). The Transcript
// {text, ms, threads: 0}.
Result<json> cloud_transcribe(platform::CredentialStore& store, const std::string& base_url, const std::vector<float>& samples);

}  // namespace mavo::stt
