// The speech commands as the pages reach them through the dispatcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <thread>
#include <fstream>

#include "tests/support/answer.h"
#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_services.h"
#include "stt/commands.h"
#include "stt/stt_state.h"
#include "tests/net/support/peer.h"
#include "tests/stt/support/digest.h"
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
    // The one-byte base.en file the tests write stands for the published model.
    stt.catalog[0].size = 1, stt.catalog[0].sha256 = test::sha256_hex("x");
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

// The status is the digest's word, not the size's: a file of the model's size
// and other bytes is no model, and is taken away.
TEST_F(SttCommands, StatusSaysDownloadedOnlyForThePublishedBytes) {
  const auto file = dir.path / "ggml-base.en-q5_1.bin";
  struct Case {
    const char* bytes;
    const char* answer;
    bool kept;
  };
  for (const auto& c : {Case{"y", R"({"bytes":1,"downloaded":false})", false},
                        Case{"x", R"({"bytes":1,"downloaded":true})", true},
                        Case{"xx", R"({"bytes":1,"downloaded":false})", true}}) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_EQ(call("stt_status", json{{"model", "tiny.en"}}), c.answer) << c.bytes;
    EXPECT_EQ(std::filesystem::exists(file), c.kept) << c.bytes;
  }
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
  EXPECT_EQ(r.error().message, "Add your OpenAI key in Settings \u2192 AI & models first");
  EXPECT_TRUE(app.runtime().wait_long(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
}

// The progress messages a channel of the companion page got so far.
std::vector<json> progress_on(platform::fake::FakeDesktop& desktop, int channel) {
  desktop.pump();
  std::vector<json> out;
  const std::string marker = "__MAVO__.deliver(\"g1\"," + std::to_string(channel) + ",";
  for (const auto& s : desktop.fake("companion")->scripts)
    if (auto pos = s.find(marker); pos != std::string::npos)
      out.push_back(json::parse(s.substr(pos + marker.size(), s.size() - pos - marker.size() - 1)));
  return out;
}

// A second download of a model already downloading holds no thread: it is
// told how far the first got, hears its progress and its outcome, and the
// model is fetched once.
TEST(SttDownloads, ASecondDownloadOfOneModelJoinsTheFirst) {
  const std::string bytes(3'000'000, 'm');
  std::atomic<bool> go{false};
  test::Peer peer([&](test::PeerConnection& c, const test::SeenRequest&) {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes.size()) + "\r\nConnection: close\r\n\r\n");
    c.send(bytes.substr(0, 1'500'000));
    while (!go && !peer.stopping()) c.pause(5);
    c.send(bytes.substr(1'500'000));
  });
  test::TempDir dir;
  platform::fake::FakeDesktop desktop;
  AppConfig config;
  App app{desktop, config};
  SttConfig stt;
  stt.catalog = {{"base.en", "model.bin", test::sha256_hex(bytes), bytes.size(), false}};
  stt.model_base_url = "http://models.example/m/";
  stt.models_dir = [&dir]() -> Result<std::string> { return dir.path.string(); };
  stt.connect_override = [&peer](const web::SocketAddress&) { return web::SocketAddress{"127.0.0.1", peer.port()}; };
  app.states().manage(std::make_shared<SttState>(std::make_shared<test::FakeLibrary>(std::make_shared<test::SpeechScript>()), stt));
  platform::fake::FakeServices fakes;
  fakes.resolver->answer("models.example", {"93.184.216.34"});
  register_stt_commands(app, fakes.services());
  platform::WindowSetup window;
  window.label = "companion";
  ASSERT_TRUE(desktop.create_window(window).ok());

  auto download = [&](int channel) {
    auto answer = std::make_unique<test::Answer>();
    const json args{{"model", "base.en"}, {"onProgress", "__CHANNEL__:g1:" + std::to_string(channel)}};
    EXPECT_TRUE(app.dispatcher().invoke(Call{"stt_download", args, {}, "companion"}, app, answer->respond()));
    return answer;
  };
  auto first = download(7);
  ASSERT_TRUE(desktop.pump_until([&] { return !progress_on(desktop, 7).empty(); }, 30000));
  auto second = download(8);
  ASSERT_TRUE(desktop.pump_until([&] { return !progress_on(desktop, 8).empty(); }, 30000));
  EXPECT_EQ(progress_on(desktop, 8).front(), progress_on(desktop, 7).back());
  EXPECT_EQ(app.runtime().long_running(), std::vector<std::string>{"stt_download"});
  go = true;
  EXPECT_TRUE(first->wait(30000).ok());
  EXPECT_TRUE(second->wait(30000).ok());
  EXPECT_EQ(peer.seen().size(), 1u);
  const json done{{"received", bytes.size()}, {"total", bytes.size()}};
  EXPECT_EQ(progress_on(desktop, 7).back(), done);
  EXPECT_EQ(progress_on(desktop, 8).back(), done);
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
