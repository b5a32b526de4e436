// The speech commands as the pages reach them through the dispatcher.
#include <gtest/gtest.h>

#include <condition_variable>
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
    platform::fake::FakeServices fakes;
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

}  // namespace
}  // namespace mavo
