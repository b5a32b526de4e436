// Local recognition over a scripted library: body and header rules, the
// thread rule, the audio window, the cache's switch rules and error codes.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>

#include "stt/recognition.h"
#include "tests/stt/support/digest.h"
#include "tests/stt/support/fake_speech.h"
#include "tests/stt/support/temp_dir.h"

namespace mavo {
namespace {

using test::SpeechScript;
using test::sha256_hex;

// The script is shared with the library of each state made here, so a test sets failures through
// it before a call and reads the counts afterwards, even once the models are released.
class Recognition : public ::testing::Test {
 protected:
  // The processor count is passed in so that the thread rule gives the same result on every
  // machine.
  std::shared_ptr<SttState> make_state(unsigned processors = 4) {
    SttConfig config;
    config.models_dir = [this]() -> Result<std::string> { return dir.path.string(); };
    config.processors = [processors] { return processors; };
    // The files place() writes stand for the published models.
    for (auto& entry : config.catalog) entry.size = 16, entry.sha256 = sha256_hex(std::string(16, 'x'));
    return std::make_shared<SttState>(std::make_shared<test::FakeLibrary>(script), config);
  }
  void place(const std::string& file, std::size_t bytes = 16) {
    std::ofstream(dir.path / file, std::ios::binary) << std::string(bytes, 'x');
  }
  std::string error_of(const Result<json>& r) { return r ? "ok" : r.error().message; }

  test::TempDir dir;
  std::shared_ptr<SpeechScript> script = std::make_shared<SpeechScript>();
  // One second of silence at 16,000 samples a second, which gives small.en an audio window of 114.
  std::vector<float> second = std::vector<float>(16000, 0.0f);
};

// A sample is a four-byte float, so 6 bytes can't be a clip. The limit of 3,840,000 bytes is
// 960,000 samples, or 60 seconds at 16 kHz, and one sample more is refused. An empty body passes
// here and fails later, in the recognition.
TEST(RecognitionRules, BodyLengths) {
  struct Case {
    std::size_t bytes;
    bool ok;
  };
  for (auto c : {Case{0, true}, Case{3840000, true}, Case{3840004, false}, Case{6, false}, Case{8, true}}) {
    auto r = stt::samples_from_body(std::string(c.bytes, '\0'));
    EXPECT_EQ(r.ok(), c.ok) << c.bytes;
    if (!r) EXPECT_EQ(r.error().message, "Audio clip is malformed or too long");
    else EXPECT_EQ(r.value().size(), c.bytes / 4);
  }
}

// A missing header, or one with a control byte such as \x01, falls back to small.en. A tab is let
// through, and nothing is trimmed or lowercased: whether the name exists is decided by transcribe.
TEST(RecognitionRules, ModelHeader) {
  const std::string tiny = "tiny.en", odd = "base\x01.en", spaced = " Base.en\t";
  EXPECT_EQ(stt::model_from_header(nullptr), "small.en");
  EXPECT_EQ(stt::model_from_header(&tiny), "tiny.en");
  EXPECT_EQ(stt::model_from_header(&odd), "small.en");
  EXPECT_EQ(stt::model_from_header(&spaced), spaced);  // as given
}

// Half the processors, rounded down, but at least 2 and at most 8: 5 gives 2, 7 gives 3 and 32
// gives 8. A count of 0 also ends at the lower bound.
TEST(RecognitionRules, ThreadRule) {
  const std::vector<std::pair<unsigned, int>> cases = {{0, 2}, {1, 2}, {4, 2}, {5, 2}, {6, 3}, {7, 3},
                                                       {12, 6}, {16, 8}, {32, 8}};
  for (auto [n, threads] : cases) EXPECT_EQ(stt::recognition_threads(n), threads) << n;
}

TEST(RecognitionRules, AudioContext) {
  const auto& catalog = stt::default_catalog();
  // Taken by position: the test relies on base.en coming first and small.en second in the default
  // catalog.
  const auto& base = catalog[0];
  const auto& small = catalog[1];
  // The figures follow samples / 320 + 64, rounded down and capped at 1500: 16000 / 320 is 50,
  // plus 64 is 114. The cap is reached at 459520, where 1436 + 64 is 1500; one sample fewer gives
  // 1499. base.en always gets 0, with no window of its own.
  EXPECT_EQ(stt::audio_context_for(small, 16000), 114);
  EXPECT_EQ(stt::audio_context_for(small, 48000), 214);
  EXPECT_EQ(stt::audio_context_for(small, 459519), 1499);
  EXPECT_EQ(stt::audio_context_for(small, 459520), 1500);
  EXPECT_EQ(stt::audio_context_for(small, 960000), 1500);
  EXPECT_EQ(stt::audio_context_for(base, 16000), 0);
}

TEST_F(Recognition, TranscribesWithTheParametersOfTheModel) {
  place("ggml-small.en-q5_1.bin");
  place("ggml-base.en-q5_1.bin");
  auto state = make_state(12);
  // The segments are joined as they are and only the ends of the whole are trimmed. The byte 0xFF
  // can't occur in UTF-8 and becomes U+FFFD, the bytes EF BF BD, since the text has to go into
  // JSON.
  script->segments = {" hello", "wor\xff" "ld  "};
  auto r = stt::transcribe(*state, "small.en", second);
  ASSERT_TRUE(r.ok()) << error_of(r);
  EXPECT_EQ(r.value()["text"], "hello wor\xEF\xBF\xBDld");
  EXPECT_EQ(r.value()["threads"], 6);
  ASSERT_EQ(script->runs.size(), 1u);
  EXPECT_EQ(script->runs[0].threads, 6);
  EXPECT_EQ(script->runs[0].audio_ctx, 114);
  ASSERT_TRUE(stt::transcribe(*state, "base.en", second).ok());
  EXPECT_EQ(script->runs[1].audio_ctx, 0);
  // Going from small.en to base.en loads again: the cache holds one model at a time.
  EXPECT_EQ(script->loads.size(), 2u);
}

TEST_F(Recognition, ModelNamesAndMissingFiles) {
  auto state = make_state();
  EXPECT_EQ(error_of(stt::transcribe(*state, "medium.en", second)), "Unknown speech model medium.en");
  EXPECT_EQ(error_of(stt::transcribe(*state, "small.en", second)), "Speech model isn't downloaded yet");
  // Both refusals come before the library is asked for anything.
  EXPECT_TRUE(script->loads.empty());
  place("ggml-base.en-q5_1.bin");
  ASSERT_TRUE(stt::transcribe(*state, "base.en", second).ok());
  ASSERT_TRUE(stt::transcribe(*state, "tiny.en", second).ok());  // the loaded base.en
  EXPECT_EQ(script->loads.size(), 1u);
}

// A switch to a model that isn't there gives up the loaded one as well, context and state. Going
// back to small.en therefore costs a second load, even though its file never changed.
TEST_F(Recognition, AFailedSwitchLeavesNothingLoaded) {
  place("ggml-small.en-q5_1.bin");
  auto state = make_state();
  ASSERT_TRUE(stt::transcribe(*state, "small.en", second).ok());
  EXPECT_EQ(error_of(stt::transcribe(*state, "base.en", second)), "Speech model isn't downloaded yet");
  EXPECT_EQ(script->contexts, 0);
  EXPECT_EQ(script->states, 0);
  ASSERT_TRUE(stt::transcribe(*state, "small.en", second).ok());
  EXPECT_EQ(script->loads.size(), 2u);
}

TEST_F(Recognition, LoadAndStateFailures) {
  SttConfig config;
  config.models_dir = [this]() -> Result<std::string> { return dir.path.string(); };
  config.catalog = {{"small.en", "s.bin", sha256_hex(std::string(16, 'x')), 16, true}};
  place("s.bin");  // the very file the catalog names, which the library still can't load
  auto state = std::make_shared<SttState>(std::make_shared<test::FakeLibrary>(script), config);
  script->fail_load = true;
  EXPECT_EQ(error_of(stt::transcribe(*state, "small.en", second)),
            "Couldn't load the speech model: Failed to create a new whisper context.");
  script->fail_load = false;
  // Now the load succeeds and the context exists, but it can't make a state. A context kept here
  // would be a half-ready model in the cache.
  script->fail_state = true;
  EXPECT_EQ(error_of(stt::transcribe(*state, "small.en", second)),
            "Couldn't start the speech model: Failed to create a new whisper context.");
  EXPECT_EQ(script->contexts, 0);  // released with the failure
  // The digest matched, so the failure isn't blamed on the file and the user needn't download it
  // again.
  EXPECT_TRUE(std::filesystem::exists(dir.path / "s.bin"));
}

TEST_F(Recognition, AFileOfTheRightSizeButWrongContentIsNeverTakenForTheModel) {
  SttConfig config;
  config.models_dir = [this]() -> Result<std::string> { return dir.path.string(); };
  config.catalog = {{"base.en", "b.bin", sha256_hex("0123456789"), 10, false}};
  SttState state(std::make_shared<test::FakeLibrary>(script), config);
  // This also shows the order of steps: if the library were tried before the digest, the load
  // error would come back in place of the sentence about damage.
  script->fail_load = true;  // as the library fails on a file that isn't a model
  // Found by the recognition first: removed, with the sentence that says so.
  place("b.bin", 10);
  auto r = stt::transcribe(state, "base.en", second);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "The speech model file was damaged, so it was removed. Download the model again.");
  EXPECT_FALSE(std::filesystem::exists(dir.path / "b.bin"));
  EXPECT_FALSE(stt::model_status(state, "base.en").value()["downloaded"].get<bool>());
  EXPECT_EQ(error_of(stt::transcribe(state, "base.en", second)), "Speech model isn't downloaded yet");
  // Found by the status first: never reported downloaded, and removed too.
  place("b.bin", 10);
  EXPECT_FALSE(stt::model_status(state, "base.en").value()["downloaded"].get<bool>());
  EXPECT_FALSE(std::filesystem::exists(dir.path / "b.bin"));

  // With the right bytes the same failing library gives the plain load error, and the file stays.
  std::ofstream(dir.path / "b.bin", std::ios::binary) << "0123456789";  // the real file: kept
  EXPECT_EQ(error_of(stt::transcribe(state, "base.en", second)),
            "Couldn't load the speech model: Failed to create a new whisper context.");
  EXPECT_TRUE(std::filesystem::exists(dir.path / "b.bin"));
}

// A wrong size counts as not downloaded and the file is left alone; the right size with other
// content counts as damaged and is removed. In neither case does the path reach the library.
TEST_F(Recognition, OnlyAFileThatIsThePublishedModelIsUsed) {
  auto state = make_state();
  struct Case {
    std::string bytes;
    std::string error;
    bool kept;
  };
  // Right size and digest; right size, other content; another size.
  for (const auto& c : {Case{std::string(16, 'x'), "ok", true},
                        Case{std::string(16, 'y'), "The speech model file was damaged, so it was removed. Download the model again.", false},
                        Case{std::string(17, 'x'), "Speech model isn't downloaded yet", true}}) {
    // Without this a model still loaded from the round before could answer, and the load count
    // would cover more than one round.
    stt::unload(*state);
    script->loads.clear();
    std::ofstream(dir.path / "ggml-small.en-q5_1.bin", std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_EQ(error_of(stt::transcribe(*state, "small.en", second)), c.error) << c.bytes;
    EXPECT_EQ(script->loads.size(), c.error == "ok" ? 1u : 0u) << c.bytes;
    EXPECT_EQ(std::filesystem::exists(dir.path / "ggml-small.en-q5_1.bin"), c.kept) << c.bytes;
  }
}

TEST_F(Recognition, ALoadedModelWhoseFileGoesOrChangesIsLetGo) {
  place("ggml-small.en-q5_1.bin");
  auto state = make_state();
  ASSERT_TRUE(stt::transcribe(*state, "small.en", second).ok());
  // The second call reuses the context: one load for two runs.
  ASSERT_TRUE(stt::transcribe(*state, "small.en", second).ok());
  EXPECT_EQ(script->loads.size(), 1u);
  // The file is looked at on each call, also when its model is already in memory, so removing it
  // ends the use of the loaded copy.
  std::filesystem::remove(dir.path / "ggml-small.en-q5_1.bin");
  EXPECT_EQ(error_of(stt::transcribe(*state, "small.en", second)), "Speech model isn't downloaded yet");
  EXPECT_EQ(script->contexts, 0);
  // Put back with other content under a later time: checked again, not used.
  std::ofstream(dir.path / "ggml-small.en-q5_1.bin", std::ios::binary) << std::string(16, 'y');
  EXPECT_EQ(error_of(stt::transcribe(*state, "small.en", second)),
            "The speech model file was damaged, so it was removed. Download the model again.");
  // The changed file was refused by its digest and never handed to the library.
  EXPECT_EQ(script->loads.size(), 1u);
}

// The model is loaded before the clip is looked at, so even a failing empty clip leaves it ready
// for the next call.
TEST_F(Recognition, EmptyClipLoadsAndFailsWithoutRunning) {
  place("ggml-small.en-q5_1.bin");
  auto state = make_state();
  EXPECT_EQ(error_of(stt::transcribe(*state, "small.en", {})),
            "Speech recognition failed: Input sample buffer was empty.");
  EXPECT_TRUE(script->runs.empty());
  EXPECT_EQ(script->contexts, 1);  // stays loaded
}

// Each call takes one scripted code. Known codes have their own sentence, and others such as -6
// get the generic one with the number. An ordinary failure keeps both context and state: four
// failures, one load, one state.
TEST_F(Recognition, ResultCodesKeepTheModel) {
  place("ggml-small.en-q5_1.bin");
  auto state = make_state();
  const std::vector<std::pair<int, std::string>> cases = {
      {-1, "Failed to calculate the spectrogram for some reason."},
      {7, "Failed to run the encoder."},
      {8, "Failed to run the decoder."},
      {-6, "Generic whisper error. Varies depending on the function. Error code: -6"},
  };
  for (const auto& [code, reason] : cases) {
    script->codes = {code};
    EXPECT_EQ(error_of(stt::transcribe(*state, "small.en", second)), "Speech recognition failed: " + reason);
  }
  EXPECT_EQ(script->loads.size(), 1u);
  EXPECT_EQ(script->states_made, 1);
}

TEST_F(Recognition, AStateTheLibraryFreedIsReplacedNotFreedAgain) {
  place("ggml-small.en-q5_1.bin");
  auto state = make_state();
  // After this code the library has already released the state, so releasing it again would be a
  // double free. The wrapper is told to forget it, and a new state is made on the same context
  // within the same call.
  script->codes = {stt::kStateFreedByLibrary};
  EXPECT_EQ(error_of(stt::transcribe(*state, "small.en", second)),
            "Speech recognition failed: Generic whisper error. Varies depending on the function. Error code: -7");
  EXPECT_EQ(script->states_forgotten, 1);
  EXPECT_EQ(script->states_freed, 0);
  // Two already, before the next transcription: the replacement isn't put off until it is needed.
  EXPECT_EQ(script->states_made, 2);
  EXPECT_TRUE(stt::transcribe(*state, "small.en", second).ok());
  EXPECT_EQ(script->loads.size(), 1u);
}

TEST_F(Recognition, UnloadAndBrokenCache) {
  place("ggml-small.en-q5_1.bin");
  auto state = make_state();
  ASSERT_TRUE(stt::transcribe(*state, "small.en", second).ok());
  stt::unload(*state);
  EXPECT_EQ(script->contexts, 0);
  EXPECT_EQ(script->states_freed, 1);
  script->throw_run = true;
  // The exception passes through to the caller and marks the cache as broken. From then on calls
  // are refused even though the script no longer throws, because the condition of the interrupted
  // state is unknown.
  EXPECT_THROW((void)stt::transcribe(*state, "small.en", second), std::runtime_error);
  script->throw_run = false;
  EXPECT_EQ(error_of(stt::transcribe(*state, "small.en", second)), "Speech engine is unavailable");
  stt::unload(*state);  // left alone
  EXPECT_EQ(script->contexts, 1);
}

// Downloaded means the published model's bytes, whatever put the file there
// and whenever it changed: the size alone never says so.
TEST_F(Recognition, StatusSaysDownloadedOnlyForTheDigestOfThePublishedModel) {
  SttConfig config;
  config.models_dir = [this]() -> Result<std::string> { return dir.path.string(); };
  config.catalog = {{"base.en", "b.bin", sha256_hex("0123456789"), 10, false}};
  SttState state(std::make_shared<test::FakeLibrary>(script), config);
  auto status = [&](const std::string& name) { return stt::model_status(state, name); };
  struct Case {
    const char* what;
    std::optional<std::string> bytes;  // none: no file
    bool downloaded, kept;
  };
  // The cases run in order on one state, so an earlier answer must not carry over: the published
  // bytes are followed by others of the same size, then by the published ones again. Only a file
  // of the right size is read and removed when wrong; one of 9 or 11 bytes stays.
  for (const auto& c : {
           Case{"no file", std::nullopt, false, false},
           Case{"one byte short", std::string("012345678"), false, true},
           Case{"one byte over", std::string("0123456789!"), false, true},
           Case{"the right size, every byte another", std::string(10, 'x'), false, false},
           Case{"the right size, the last byte another", std::string("012345678!"), false, false},
           Case{"the published bytes", std::string("0123456789"), true, true},
           Case{"replaced by other bytes of that size", std::string("9876543210"), false, false},
           Case{"the published bytes again", std::string("0123456789"), true, true},
       }) {
    std::filesystem::remove(dir.path / "b.bin");
    if (c.bytes) std::ofstream(dir.path / "b.bin", std::ios::binary) << *c.bytes;
    // tiny.en is answered by the base.en entry here too. The bytes value is the catalog's size,
    // 10, also when there is no file.
    auto answer = status("tiny.en");
    ASSERT_TRUE(answer.ok()) << c.what;
    EXPECT_EQ(answer.value(), (json{{"downloaded", c.downloaded}, {"bytes", 10}})) << c.what;
    EXPECT_EQ(std::filesystem::exists(dir.path / "b.bin"), c.kept) << c.what;
  }
  EXPECT_EQ(status("medium.en").error().message, "Unknown speech model medium.en");
  // An unknown name is cut to 64 characters and an ellipsis, so a long header can't fill the
  // message.
  EXPECT_EQ(status(std::string(500, 'x')).error().message, "Unknown speech model " + std::string(64, 'x') + "…");
}

// What the status found to be the model the recognition loads without a
// second read; a file changed in place since, of the same size, is read again.
TEST_F(Recognition, StatusAndRecognitionShareWhatWasChecked) {
  auto state = make_state();
  const auto file = dir.path / "ggml-small.en-q5_1.bin";
  place("ggml-small.en-q5_1.bin");
  EXPECT_TRUE(stt::model_status(*state, "small.en").value()["downloaded"].get<bool>());
  EXPECT_EQ(error_of(stt::transcribe(*state, "small.en", second)), "ok");
  const auto written = std::filesystem::last_write_time(file);
  // Opening with in as well keeps the old content, so only the first byte changes and the size
  // stays 16. Without it the file would be cut to one byte and fail on size alone.
  std::ofstream(file, std::ios::binary | std::ios::in) << "y";
  // The time is moved on by hand because two writes in quick succession may carry the same
  // timestamp, and the change would then go unnoticed.
  std::filesystem::last_write_time(file, written + std::chrono::seconds(1));
  EXPECT_FALSE(stt::model_status(*state, "small.en").value()["downloaded"].get<bool>());
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(error_of(stt::transcribe(*state, "small.en", second)), "Speech model isn't downloaded yet");
  // Still the one load from before the change; the altered file was removed by the status and
  // never loaded.
  EXPECT_EQ(script->loads.size(), 1u);
}

}  // namespace
}  // namespace mavo
