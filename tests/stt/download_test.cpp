// The checked download against a local peer serving a pinned file: the
// ".part" rules, progress, existing files, stalls, redirects and two
// downloads of one model at once.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <fstream>
#include <random>
#include <thread>

#include "stt/download.h"
#include "tests/net/support/peer.h"
#include "tests/stt/support/fake_speech.h"
#include "tests/stt/support/temp_dir.h"

namespace mavo {
namespace {

namespace fs = std::filesystem;

std::string sha256_hex(const std::string& bytes) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), md);
  std::string out;
  for (unsigned char b : md) out += {"0123456789abcdef"[b >> 4], "0123456789abcdef"[b & 15]};
  return out;
}

const std::string& model_bytes() {
  static const std::string bytes = [] {
    std::mt19937 gen(7);
    std::string s(3'500'000, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
  }();
  return bytes;
}

std::string head(std::size_t length, int status = 200) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(length) +
         "\r\nConnection: close\r\n\r\n";
}

class Download : public ::testing::Test {
 protected:
  // What the peer answers for the model file.
  std::function<void(test::PeerConnection&)> answer = [](test::PeerConnection& c) {
    c.send(head(model_bytes().size()) + model_bytes());
  };
  test::Peer peer{[this](test::PeerConnection& c, const test::SeenRequest& r) {
    if (r.target == "/m/moved") return c.send("HTTP/1.1 302 Found\r\nLocation: file:///etc/hostname\r\nContent-Length: 0\r\n\r\n");
    if (r.target != "/m/model.bin") return c.send(head(0, 404));
    answer(c);
  }};
  test::TempDir dir;
  SttState state{std::make_shared<test::FakeLibrary>(std::make_shared<test::SpeechScript>()), config()};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  std::mutex progress_mutex;

  SttConfig config() {
    SttConfig c;
    c.catalog = {{"base.en", "model.bin", sha256_hex(model_bytes()), model_bytes().size(), false},
                 {"small.en", "missing.bin", std::string(64, '0'), 10, true}};
    c.model_base_url = peer.url("127.0.0.1", "/m/");
    c.models_dir = [this]() -> Result<std::string> { return dir.path.string(); };
    c.download_stall = std::chrono::seconds(1);
    return c;
  }
  std::string run(const std::string& model = "base.en") {
    auto r = stt::download_model(state, model, [this](std::uint64_t received, std::uint64_t total) {
      std::lock_guard lock(progress_mutex);
      progress.emplace_back(received, total);
    });
    return r ? "ok" : r.error().message;
  }
  fs::path final_path() const { return dir.path / "model.bin"; }
  fs::path part_path() const { return dir.path / "model.bin.part"; }
  std::string final_bytes() const {
    std::ifstream in(final_path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(Download, AGoodBodyBecomesTheModelWithProgressAboutEveryMegabyte) {
  EXPECT_EQ(run("tiny.en"), "ok");
  EXPECT_EQ(final_bytes(), model_bytes());
  EXPECT_FALSE(fs::exists(part_path()));
  ASSERT_GE(progress.size(), 3u);
  const std::uint64_t total = model_bytes().size();
  EXPECT_EQ(progress.back(), std::make_pair(total, total));
  for (std::size_t i = 0; i + 1 < progress.size(); ++i) {
    EXPECT_GT(progress[i].first - (i ? progress[i - 1].first : 0), 1'000'000u);
    EXPECT_EQ(progress[i].second, total);
  }
}

TEST_F(Download, NotFoundLeavesNoPart) {
  EXPECT_EQ(run("small.en"), "Download failed: HTTP 404");
  EXPECT_TRUE(fs::is_empty(dir.path));
}

TEST_F(Download, BadBodiesAreDiscarded) {
  std::string wrong = model_bytes();
  wrong[12345] ^= 1;
  const std::string& good = model_bytes();
  struct Case {
    std::string body;
    std::string message;
  };
  const std::vector<Case> cases = {
      {good.substr(0, good.size() - 1), "Downloaded model failed its integrity check; discarded"},
      {wrong, "Downloaded model failed its integrity check; discarded"},
      {good + "!", "Download is larger than expected; discarded"},
      {"", "Downloaded model failed its integrity check; discarded"},
  };
  for (const auto& c : cases) {
    answer = [&c](test::PeerConnection& conn) { conn.send(head(c.body.size()) + c.body); };
    EXPECT_EQ(run(), c.message) << c.body.size();
    EXPECT_TRUE(fs::is_empty(dir.path)) << c.body.size();
  }
}

TEST_F(Download, AnExistingCompleteFileAnswersAtOnceAndAWrongOneIsReplaced) {
  std::ofstream(final_path(), std::ios::binary) << std::string(model_bytes().size(), 'x');
  EXPECT_EQ(run(), "ok");
  EXPECT_TRUE(peer.seen().empty());
  EXPECT_TRUE(progress.empty());
  std::ofstream(final_path(), std::ios::binary | std::ios::trunc) << "short";
  EXPECT_EQ(run(), "ok");
  EXPECT_EQ(final_bytes(), model_bytes());
}

TEST_F(Download, AnInterruptedOrStalledBodyKeepsThePart) {
  answer = [](test::PeerConnection& c) { c.send(head(model_bytes().size()) + model_bytes().substr(0, 1'500'000)); };
  std::string message = run();
  EXPECT_TRUE(message.starts_with("Download interrupted: ")) << message;
  EXPECT_EQ(fs::file_size(part_path()), 1'500'000u);
  EXPECT_FALSE(fs::exists(final_path()));

  answer = [](test::PeerConnection& c) {
    c.send(head(model_bytes().size()) + model_bytes().substr(0, 1000));
    c.pause(10000);  // stalls far longer than the limit
  };
  message = run();
  EXPECT_TRUE(message.starts_with("Download interrupted: ")) << message;
  EXPECT_EQ(fs::file_size(part_path()), 1000u);  // started anew
}

TEST_F(Download, RedirectsOnlyToTheWeb) {
  SttConfig c = config();
  c.model_base_url = peer.url("127.0.0.1", "/m/");
  c.catalog[0].file = "moved";
  SttState moved(std::make_shared<test::FakeLibrary>(std::make_shared<test::SpeechScript>()), c);
  auto r = stt::download_model(moved, "base.en", [](std::uint64_t, std::uint64_t) {});
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().message.starts_with("Download failed: ")) << r.error().message;
  EXPECT_TRUE(fs::is_empty(dir.path));
}

TEST_F(Download, TwoDownloadsOfOneModelGiveOneGoodFile) {
  answer = [](test::PeerConnection& c) {
    const std::string& bytes = model_bytes();
    c.send(head(bytes.size()));
    for (std::size_t at = 0; at < bytes.size(); at += 500'000) {
      c.send(bytes.substr(at, 500'000));
      c.pause(30);
    }
  };
  std::string first, second;
  std::thread a([&] { first = run(); });
  std::thread b([&] { second = run(); });
  a.join();
  b.join();
  EXPECT_EQ(first, "ok");
  EXPECT_EQ(second, "ok");
  EXPECT_EQ(peer.seen().size(), 1u);
  EXPECT_EQ(final_bytes(), model_bytes());
  EXPECT_FALSE(fs::exists(part_path()));
}

}  // namespace
}  // namespace mavo
