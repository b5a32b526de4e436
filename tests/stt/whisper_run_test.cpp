// One real recognition: whisper.cpp loads a random-weight model of base.en's
// shape and transcribes a second of sound (the text is noise; the calls are real).
#include <gtest/gtest.h>

#include <cmath>

#include "stt/logging.h"
#include "stt/recognition.h"
#include "tests/stt/support/temp_dir.h"
#include "tools/random_whisper_model.h"

namespace mavo {
namespace {

TEST(WhisperRun, ARandomModelLoadsAndTranscribes) {
  silence_speech_logs();
  test::TempDir dir;
  ASSERT_TRUE(tools::RandomModelWriter((dir.path / "ggml-base.en-q5_1.bin").string(), 7).write());
  SttConfig config;
  config.models_dir = [&dir]() -> Result<std::string> { return dir.path.string(); };
  config.processors = [] { return 4u; };
  // The random model is checked as the published one would be.
  const auto model = dir.path / "ggml-base.en-q5_1.bin";
  config.catalog[0].size = std::filesystem::file_size(model);
  config.catalog[0].sha256 = stt::file_sha256(model).value();
  SttState state(stt::make_whisper_library(), config);
  std::vector<float> second(16000);
  for (std::size_t i = 0; i < second.size(); ++i) second[i] = 0.3f * std::sin(2 * 3.14159265f * 440.0f * i / 16000.0f);
  auto result = stt::transcribe(state, "base.en", second);
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result.value()["text"], "w4");  // the one word the random decoder leans to
  EXPECT_EQ(result.value()["threads"], 2);
  EXPECT_TRUE(result.value()["ms"].is_number_unsigned());
  // An empty clip on the loaded model.
  auto empty = stt::transcribe(state, "base.en", {});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message, "Speech recognition failed: Input sample buffer was empty.");
}

}  // namespace
}  // namespace mavo
