/*
 * Holds the built-in speech models, finds one by exact name in the catalog the caller passes, and
 * prepares the folder for their files.
 */
#include "stt/catalog.h"

#include <filesystem>

#include "core/paths.h"

namespace mavo::stt {
namespace {
// At most max bytes of text, never ending inside a UTF-8 sequence.
std::string utf8_prefix(const std::string& text, std::size_t max) {
  // text must hold at least max bytes, because text[max] is read. If a two-byte character fills
  // bytes 63 and 64 and max is 64, byte 64 is a continuation byte, so end steps back to 63 and the
  // character is dropped whole.
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}
}  // namespace

const char* const kModelBaseUrl = "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/";

const std::vector<SpeechModelEntry>& default_catalog() {
  static const std::vector<SpeechModelEntry> catalog = {
      {"base.en", "ggml-base.en-q5_1.bin", "4baf70dd0d7c4247ba2b81fafd9c01005ac77c2f9ef064e00dcf195d0e2fdd2f", 59721011, false},
      {"small.en", "ggml-small.en-q5_1.bin", "bfdff4894dcb76bbf647d56263ea2a96645423f1669176f4844a1bf8e478ad30", 190098681,
       true},
  };
  return catalog;
}

Result<SpeechModelEntry> find_speech_model(const std::vector<SpeechModelEntry>& catalog, const std::string& name) {
  const std::string wanted = name == "tiny.en" ? "base.en" : name;
  for (const auto& entry : catalog)
    if (entry.name == wanted) return entry;
  // The name is the caller's: echo a short one whole, a long one cut.
  constexpr std::size_t kShown = 64;
  return fail("Unknown speech model " + (name.size() <= kShown ? name : utf8_prefix(name, kShown) + "…"), 400);
}

Result<std::string> default_models_dir() {
  const std::filesystem::path dir = std::filesystem::path(paths::app_data_dir()) / "models" / "whisper";
  std::error_code ec;
  // An existing folder is no error here, so repeated calls succeed.
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(ec.message());
  return dir.string();
}

}  // namespace mavo::stt
