// The speech commands as the pages reach them through the dispatcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <thread>
#include <fstream>

#include "tests/support/answer.h"
#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_services.h"
#include "stt/commands.h"
#include "stt/stt_state.h"
#include "tests/stt/support/fake_speech.h"
#include "tests/stt/support/temp_dir.h"

namespace mavo {
namespace {

class SttCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    SttConfig stt;
    stt.models_dir = [this]() -> Result<std::string> { return dir.path.string(); };
    stt.processors = [] { return 16u; };
    stt.model_base_url = "http://127.0.0.1:9/";  // nothing listens
    app.states().manage(std::make_shared<SttState>(std::make_shared<test::FakeLibrary>(script), stt));
    register_stt_commands(app, fakes.services());
    platform::WindowSetup window;
    window.label = "companion";
    ASSERT_TRUE(desktop.create_window(window).ok());
  }

  std::string call(const std::string& name, std::variant<json, std::string> payload,
                   std::map<std::string, std::string> headers = {}) {
    test::Answer answer;
    EXPECT_TRUE(app.dispatcher().invoke(Call{name, std::move(payload), std::move(headers), "companion"}, app,
                                        answer.respond()));
    CallResult result = answer.wait();
    return result.ok() ? result.value().value.dump() : "error: " + result.error().message;
  }

  test::TempDir dir;
  platform::fake::FakeServices fakes;
  std::shared_ptr<test::SpeechScript> script = std::make_shared<test::SpeechScript>();
  platform::fake::FakeDesktop desktop;
  AppConfig config;
  App app{desktop, config};
};

TEST_F(SttCommands, TranscribeTakesRawAudioAndTheModelHeader) {
  std::ofstream(dir.path / "ggml-base.en-q5_1.bin") << "x";
  const std::string second(64000, '\0');
  EXPECT_EQ(call("stt_transcribe", json::object()), "error: Expected raw audio");
  EXPECT_EQ(call("stt_transcribe", std::string(6, '\0')), "error: Audio clip is malformed or too long");
  EXPECT_EQ(call("stt_transcribe", second), "error: Speech model isn't downloaded yet");  // small.en
  EXPECT_EQ(call("stt_transcribe", second, {{"x-mavo-model", "medium.en"}}), "error: Unknown speech model medium.en");
  const std::string ok = call("stt_transcribe", second, {{"x-mavo-model", "tiny.en"}});
  EXPECT_EQ(json::parse(ok)["text"], "hello there");
  EXPECT_EQ(json::parse(ok)["threads"], 8);
  EXPECT_EQ(call("stt_cloud_transcribe", json::object()), "error: Expected raw audio");
}

TEST_F(SttCommands, StatusUnloadAndDownload) {
  EXPECT_EQ(call("stt_status", json{{"model", "small.en"}}), R"({"bytes":190098681,"downloaded":false})");
  EXPECT_EQ(call("stt_unload", json::object()), "null");
  const std::string failed = call("stt_download", json{{"model", "base.en"}, {"onProgress", "__CHANNEL__:g1:7"}});
  EXPECT_TRUE(failed.starts_with("error: Download failed: ")) << failed;
  EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

// Reading the key may wait on an unlock prompt for minutes: the upload is
// long work, not one of the runtime's tasks, and quit knows it still runs.
TEST_F(SttCommands, CloudTranscriptionWaitsOnTheKeyringAsLongWork) {
  fakes.credentials->hold();
  test::Answer answer;
  ASSERT_TRUE(app.dispatcher().invoke(Call{"stt_cloud_transcribe", std::string(8, '\0'), {}, "companion"}, app,
                                      answer.respond()));
  for (int polls = 0; fakes.credentials->waiting() < 1 && polls < 6000; ++polls)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(fakes.credentials->waiting(), 1);
  EXPECT_EQ(app.runtime().long_running(), std::vector<std::string>{"stt_cloud_transcribe"});
  fakes.credentials->release();
  auto r = answer.wait();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "Add your OpenAI key in Settings \u2192 Cloud AI first");
  EXPECT_TRUE(app.runtime().wait_long(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
}

// A download cut short by the end of the program (kill -9, a power cut)
// leaves its ".part"; the next start removes it and nothing else.
TEST(SttStart, PartsOfDownloadsCutShortAreRemovedAtStart) {
  test::TempDir dir;
  std::ofstream(dir.path / "ggml-small.en-q5_1.bin.part") << std::string(5 << 20, 'x');
  std::ofstream(dir.path / "ggml-base.en-q5_1.bin.part") << "x";
  std::ofstream(dir.path / "ggml-base.en-q5_1.bin") << "model";
  std::ofstream(dir.path / "notes.txt") << "mine";
  std::filesystem::create_directories(dir.path / "folder.part" / "inside");
  std::filesystem::create_symlink(dir.path / "notes.txt", dir.path / "link.part");

  platform::fake::FakeDesktop desktop;
  AppConfig config;
  App app{desktop, config};
  SttConfig stt;
  stt.models_dir = [&dir]() -> Result<std::string> { return dir.path.string(); };
  app.states().manage(std::make_shared<SttState>(std::make_shared<test::FakeLibrary>(std::make_shared<test::SpeechScript>()), stt));
  register_stt_commands(app, platform::fake::FakeServices().services());

  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"folder.part", "ggml-base.en-q5_1.bin", "link.part", "notes.txt"}));
}

}  // namespace
}  // namespace mavo
