// The checked download against a local peer serving a pinned file: the
// ".part" rules, progress, existing files, stalls, redirects and two
// downloads of one model at once. Hosts resolve through the scripted resolver
// and the pinned connection is sent on to the peer, so the address rules run
// as in the field.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <thread>

#include "platform/fake/fake_resolver.h"
#include "stt/download.h"
#include "tests/net/support/peer.h"
#include "tests/stt/support/digest.h"
#include "tests/stt/support/fake_speech.h"
#include "tests/stt/support/temp_dir.h"

namespace mavo {
namespace {

namespace fs = std::filesystem;
using test::sha256_hex;

// The address the scripted resolver gives for the hosts that may be used. It has to be a public
// one: a loopback answer would be refused by the address rules before any connection.
constexpr const char* kPublic = "93.184.216.34";

// Built on the first call and shared from then on, by the peer's answers and the test's checks
// alike. The fixed seed gives the same bytes in each run, and 3,500,000 of them are enough for
// several progress reports of a little over 1,000,000 each.
const std::string& model_bytes() {
  static const std::string bytes = [] {
    std::mt19937 gen(7);
    std::string s(3'500'000, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
  }();
  return bytes;
}

// The length is whatever the caller states, not measured from a body, so a test can promise more
// bytes than it sends.
std::string head(std::size_t length, int status = 200) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(length) +
         "\r\nConnection: close\r\n\r\n";
}

// Each test gets its own peer, folder and state. The peer reads answer and moves when a request
// arrives, so a test may change them between downloads while the peer keeps running.
class Download : public ::testing::Test {
 protected:
  // What the peer answers for the model file.
  std::function<void(test::PeerConnection&)> answer = [](test::PeerConnection& c) {
    c.send(head(model_bytes().size()) + model_bytes());
  };
  // Redirects are looked up first, so a path in moves never reaches answer. Whatever is neither
  // there nor the model's path gets a 404, which is how small.en's missing.bin fails.
  test::Peer peer{[this](test::PeerConnection& c, const test::SeenRequest& r) {
    if (auto to = moves.find(r.target); to != moves.end())
      return c.send("HTTP/1.1 302 Found\r\nLocation: " + to->second + "\r\nContent-Length: 0\r\n\r\n");
    if (r.target != "/m/model.bin") return c.send(head(0, 404));
    answer(c);
  }};
  // Redirects the peer answers: path to location.
  std::map<std::string, std::string> moves;
  // A host not listed here isn't found, as unknown.example shows. mixed.example has one public and
  // one loopback address, to show that a single bad address is enough to refuse the host.
  std::shared_ptr<platform::fake::FakeResolver> resolver = [] {
    auto r = std::make_shared<platform::fake::FakeResolver>();
    for (const char* host : {"models.example", "cdn.example"}) r->answer(host, {kPublic});
    r->answer("inside.example", {"10.0.0.5"});
    r->answer("mixed.example", {kPublic, "::1"});
    return r;
  }();
  // The addresses the download chose to connect to, noted before the connection is turned to the
  // peer.
  std::vector<std::string> pinned;
  test::TempDir dir;
  SttState state{std::make_shared<test::FakeLibrary>(std::make_shared<test::SpeechScript>()), config()};

  // The resolver is set on the state and not through its config, so every further state a test
  // builds needs the same assignment.
  void SetUp() override { state.resolver = resolver; }
  // A state whose catalog fetches base.en from url.
  std::unique_ptr<SttState> state_for(const std::string& url, net::TestPeers peers = {}) {
    SttConfig c = config();
    c.peers = std::move(peers);
    const auto slash = url.rfind('/') + 1;
    c.model_base_url = url.substr(0, slash);
    c.catalog[0].file = url.substr(slash);
    auto s = std::make_unique<SttState>(std::make_shared<test::FakeLibrary>(std::make_shared<test::SpeechScript>()), c);
    s->resolver = resolver;
    return s;
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  // Two threads may report at once when a test runs two downloads side by side.
  std::mutex progress_mutex;

  SttConfig config() {
    SttConfig c;
    // Only base.en can succeed: its size and digest are taken from the bytes the peer serves.
    // small.en names a file the peer doesn't have.
    c.catalog = {{"base.en", "model.bin", sha256_hex(model_bytes()), model_bytes().size(), false},
                 {"small.en", "missing.bin", std::string(64, '0'), 10, true}};
    c.model_base_url = "http://models.example/m/";
    c.models_dir = [this]() -> Result<std::string> { return dir.path.string(); };
    // Runs with the address picked for a hop and swaps only the place the socket goes to. The host
    // name and the address rules have had their say on the real target by then.
    c.connect_override = [this](const web::SocketAddress& to) {
      pinned.push_back(to.ip);
      return web::SocketAddress{"127.0.0.1", peer.port()};
    };
    return c;
  }
  // Turns the result into one string to compare, "ok" or the error's message, and leaves the
  // status in the field beside it. The 200 of a success is set here and isn't read from the peer.
  std::string run(const std::string& model = "base.en") {
    auto r = stt::download_model(state, model, [this](std::uint64_t received, std::uint64_t total) {
      std::lock_guard lock(progress_mutex);
      progress.emplace_back(received, total);
    });
    status = r ? 200 : r.error().status;
    return r ? "ok" : r.error().message;
  }
  int status = 0;  // of the last run
  fs::path final_path() const { return dir.path / "model.bin"; }
  fs::path part_path() const { return dir.path / "model.bin.part"; }
  std::string final_bytes() const {
    std::ifstream in(final_path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// The catalog has no tiny.en: the name is answered by the base.en entry, so the file that appears
// is model.bin.
TEST_F(Download, AGoodBodyBecomesTheModelWithProgressAboutEveryMegabyte) {
  EXPECT_EQ(run("tiny.en"), "ok");
  EXPECT_EQ(final_bytes(), model_bytes());
  EXPECT_FALSE(fs::exists(part_path()));
  // Reports come after more than 1,000,000 new bytes and once at the end. For 3,500,000 bytes that
  // is about three and a last one; asking for three leaves room for large reads that overshoot the
  // step.
  ASSERT_GE(progress.size(), 3u);
  const std::uint64_t total = model_bytes().size();
  EXPECT_EQ(progress.back(), std::make_pair(total, total));
  // The last report is left out because it covers only the rest, about 500,000 bytes here. The
  // first is measured from zero.
  for (std::size_t i = 0; i + 1 < progress.size(); ++i) {
    EXPECT_GT(progress[i].first - (i ? progress[i - 1].first : 0), 1'000'000u);
    EXPECT_EQ(progress[i].second, total);
  }
}

TEST_F(Download, NotFoundLeavesNoPart) {
  EXPECT_EQ(run("small.en"), "Download failed: HTTP 404");
  EXPECT_EQ(status, 502);  // the model host's answer, not ours
  EXPECT_TRUE(fs::is_empty(dir.path));
}

// The head states the true length of each body, so every transfer ends properly and only the size
// and digest checks can refuse it. A body one byte too long has its own message; the short,
// altered and empty ones share the integrity message.
TEST_F(Download, BadBodiesAreDiscarded) {
  std::string wrong = model_bytes();
  // One flipped bit leaves the size right, so nothing but the digest can notice.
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
    EXPECT_EQ(status, 502) << c.body.size();
    EXPECT_TRUE(fs::is_empty(dir.path)) << c.body.size();
  }
}

// With the right file in place there is neither a request nor a progress call, so a caller can't
// count on progress before success.
TEST_F(Download, AnExistingCompleteFileAnswersAtOnceAndAWrongOneIsReplaced) {
  std::ofstream(final_path(), std::ios::binary) << model_bytes();
  EXPECT_EQ(run(), "ok");
  EXPECT_TRUE(peer.seen().empty());
  EXPECT_TRUE(progress.empty());
  // Too short, or of the right size but not the published model: downloaded again.
  for (const std::string& wrong : {std::string("short"), std::string(model_bytes().size(), 'x')}) {
    std::ofstream(final_path(), std::ios::binary | std::ios::trunc) << wrong;
    // Counted anew in each round, so that each wrong file must cost exactly one further request.
    const auto requests = peer.seen().size();
    EXPECT_EQ(run(), "ok");
    EXPECT_EQ(final_bytes(), model_bytes());
    EXPECT_EQ(peer.seen().size(), requests + 1);
  }
}

// The first peer promises 3,500,000 bytes, sends 1,500,000 and closes, which is a bad answer
// (502). The second sends 1,000 and keeps the connection open in silence, which is a timeout
// (504). Both must clear the partial file.
TEST_F(Download, AnInterruptedOrStalledBodyLeavesNoPart) {
  struct Case {
    const char* what;
    std::function<void(test::PeerConnection&)> answer;
    int status;
  } cases[] = {
      {"short", [](test::PeerConnection& c) { c.send(head(model_bytes().size()) + model_bytes().substr(0, 1'500'000)); },
       502},
      {"stalled",
       [](test::PeerConnection& c) {
         c.send(head(model_bytes().size()) + model_bytes().substr(0, 1000));
         c.pause(600000);  // far longer than the limit: until the peer ends
       },
       504},
  };
  // Only the stall limit is shortened, and only here: elsewhere a slow machine never counts as a stall.
  SttConfig short_stall = config();
  short_stall.download_stall = std::chrono::seconds(1);
  SttState stalling{std::make_shared<test::FakeLibrary>(std::make_shared<test::SpeechScript>()), short_stall};
  stalling.resolver = resolver;
  for (const auto& c : cases) {
    answer = c.answer;
    auto r = stt::download_model(stalling, "base.en", [](std::uint64_t, std::uint64_t) {});
    status = r ? 200 : r.error().status;
    const std::string message = r ? "ok" : r.error().message;
    // Only the start of the message is fixed; the status tells the two cases apart.
    EXPECT_TRUE(message.starts_with("Download interrupted: ")) << c.what << ": " << message;
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_TRUE(fs::is_empty(dir.path)) << c.what;
  }
}

TEST_F(Download, EveryHopMeetsTheAddressRules) {
  moves = {{"/m/to-v4", "http://127.0.0.1/m/model.bin"},
           {"/m/to-v6", "http://[::1]/m/model.bin"},
           {"/m/to-compatible", "http://[::127.0.0.1]/m/model.bin"},
           {"/m/to-inside", "http://inside.example/m/model.bin"},
           {"/m/to-mixed", "http://mixed.example/m/model.bin"},
           {"/m/to-file", "file:///etc/hostname"},
           {"/m/to-translated", "http://[::ffff:0:7f00:1]/m/model.bin"},
           {"/m/to-nowhere", "http://[::1"},
           {"/m/to-utf8", "http://cdn.example/m/mod\xC3\xA8le/../model.bin"},
           {"/m/to-cdn", "http://cdn.example/m/model.bin"},
           {"/m/loop", "/m/loop"}};
  // hop5 leads to hop4 and so on down to hop1 and the model: five redirects, the most that are
  // followed.
  for (int i = 1; i <= 5; ++i) moves["/m/hop" + std::to_string(i)] = i == 1 ? "/m/model.bin" : "/m/hop" + std::to_string(i - 1);
  struct Case {
    const char* url;
    const char* message;
    int status;  // of the refusal: the address rules' own, or what the model host did wrong
  } cases[] = {
      {"http://models.example/m/to-v4", "Download failed: Private or local network addresses are not allowed", 400},
      {"http://models.example/m/to-v6", "Download failed: Private or local network addresses are not allowed", 400},
      {"http://models.example/m/to-compatible", "Download failed: Private or local network addresses are not allowed",
       400},
      {"http://models.example/m/to-translated", "Download failed: Private or local network addresses are not allowed",
       400},
      {"http://models.example/m/to-inside",
       "Download failed: inside.example points to a private or local address, so Mavo won't read it", 400},
      {"http://models.example/m/to-mixed",
       "Download failed: mixed.example points to a private or local address, so Mavo won't read it", 400},
      {"http://models.example/m/to-file", "Download failed: Only web links (http/https) are allowed, not file:", 400},
      {"http://models.example/m/loop", "Download failed: the model host redirected too many times.", 502},
      {"http://models.example/m/to-nowhere", "Download failed: the model host's redirect leads nowhere.", 502},
      {"http://unknown.example/m/model.bin",
       "Download failed: Couldn't find unknown.example. Check that this computer is connected to the internet, then try again.", 400},
      {"http://127.0.0.1/m/model.bin", "Download failed: Private or local network addresses are not allowed", 400},
      {"http://models.example/m/to-cdn", "ok", 0},
      {"http://models.example/m/to-utf8", "ok", 0},
      {"http://models.example/m/hop5", "ok", 0},
  };
  for (const auto& c : cases) {
    auto s = state_for(c.url);
    // The peer and its list of requests are shared by all cases, so only the difference belongs to
    // this one.
    const std::size_t before = peer.seen().size();
    auto r = stt::download_model(*s, "base.en", [](std::uint64_t, std::uint64_t) {});
    EXPECT_EQ(r ? "ok" : r.error().message, c.message) << c.url;
    if (!r) {
      EXPECT_EQ(r.error().status, c.status) << c.url;
      EXPECT_TRUE(fs::is_empty(dir.path)) << c.url;
    }
    if (std::string(c.url).ends_with("/loop")) {
      EXPECT_EQ(peer.seen().size() - before, 6u);  // the first and five more
    }
    // A success leaves model.bin behind, and the next case of that name would be answered from
    // disk without meeting any address rule.
    for (const auto& file : fs::directory_iterator(dir.path)) fs::remove(file.path());
  }
  // The refused targets must not show up here either: a refusal that came only after connecting
  // would leave its address in the list.
  for (const auto& ip : pinned) EXPECT_EQ(ip, kPublic);  // every connection went to a checked address
}

TEST_F(Download, NeverFromHttpsDownToHttp) {
  // The peer stands in for secure.example in the clear, as in desktop runs.
  const auto peers = net::TestPeers::for_run(true, ("secure.example=" + std::to_string(peer.port())).c_str());
  // Both redirects go to the same host and path and differ only in the scheme, so the refusal can
  // come from nothing else.
  moves = {{"/m/down", "http://secure.example/m/model.bin"}, {"/m/across", "https://secure.example/m/model.bin"}};
  // The two downloads are stored as "down" and "across", after the last part of their URLs, so
  // neither finds the other's file.
  auto down = stt::download_model(*state_for("https://secure.example/m/down", peers), "base.en", [](std::uint64_t, std::uint64_t) {});
  auto across = stt::download_model(*state_for("https://secure.example/m/across", peers), "base.en", [](std::uint64_t, std::uint64_t) {});
  ASSERT_FALSE(down.ok());
  EXPECT_EQ(down.error().message, "Download failed: the model host redirected to an unencrypted address.");
  EXPECT_TRUE(across.ok()) << across.error().message;
  EXPECT_EQ(fs::file_size(dir.path / "across"), model_bytes().size());
}

TEST_F(Download, TwoDownloadsOfOneModelGiveOneGoodFile) {
  // Seven pieces of 500,000 bytes with a pause of 30 ms after each stretch the transfer to about
  // 200 ms, time enough for the second thread to arrive while the first is still receiving.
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
  // Whichever thread comes second has to succeed without a request of its own; two transfers would
  // both write to the one ".part" path.
  EXPECT_EQ(peer.seen().size(), 1u);
  EXPECT_EQ(final_bytes(), model_bytes());
  EXPECT_FALSE(fs::exists(part_path()));
}

}  // namespace
}  // namespace mavo
