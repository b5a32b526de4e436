// Cloud transcription against a local peer speaking the service's wire
// format: the WAV bytes, the form's part order, the key rules and redaction.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "net/vault.h"
#include "platform/fake/fake_credential_store.h"
#include "stt/cloud.h"
#include "tests/net/support/peer.h"

namespace mavo {
namespace {

std::uint32_t u32(const std::string& s, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}
std::uint16_t u16(const std::string& s, std::size_t at) {
  std::uint16_t v;
  std::memcpy(&v, s.data() + at, 2);
  return v;
}

TEST(CloudWav, HeaderAndSamples) {
  const std::vector<float> samples = {0.0f, 1.5f, -1.5f, 0.5f, -0.25f, NAN, 1.0f, -1.0f};
  const std::string wav = stt::write_wav(samples);
  ASSERT_EQ(wav.size(), 44 + 2 * samples.size());
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(u32(wav, 4), 36 + 16u);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32(wav, 16), 16u);
  EXPECT_EQ(u16(wav, 20), 1);
  EXPECT_EQ(u16(wav, 22), 1);
  EXPECT_EQ(u32(wav, 24), 16000u);
  EXPECT_EQ(u32(wav, 28), 32000u);
  EXPECT_EQ(u16(wav, 32), 2);
  EXPECT_EQ(u16(wav, 34), 16);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(u32(wav, 40), 16u);
  const std::vector<std::int16_t> expected = {0, 32767, -32767, 16383, -8191, 0, 32767, -32767};
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(static_cast<std::int16_t>(u16(wav, 44 + 2 * i)), expected[i]) << i;
  EXPECT_EQ(stt::write_wav({}).size(), 44u);
}

class Cloud : public ::testing::Test {
 protected:
  void SetUp() override { store_key("sk-test-key-000000000000", "api.openai.com"); }
  void store_key(const std::string& key, const std::string& host) {
    auto entry = net::credential_entry("openai");
    store.put(entry->service, entry->user, net::write_stored_credential({key, host}));
  }
  std::string reply = R"({"text": "  Hi there.  "})";
  int status = 200;
  test::Peer peer{[this](test::PeerConnection& c, const test::SeenRequest&) {
    c.send("HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(reply.size()) + "\r\nConnection: close\r\n\r\n" + reply);
  }};
  platform::fake::FakeCredentialStore store;
  Result<json> run(const std::vector<float>& samples = {0.5f, -0.5f}) {
    return stt::cloud_transcribe(store, peer.url("127.0.0.1", ""), samples);
  }
};

TEST_F(Cloud, UploadsTheFormWithTheKey) {
  auto r = run();
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r.value()["text"], "Hi there.");
  EXPECT_EQ(r.value()["threads"], 0);
  EXPECT_TRUE(r.value()["ms"].is_number_unsigned());
  auto seen = peer.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/v1/audio/transcriptions");
  EXPECT_EQ(seen[0].headers["authorization"], "Bearer sk-test-key-000000000000");
  EXPECT_TRUE(seen[0].headers["content-type"].starts_with("multipart/form-data; boundary="));
  const std::string& body = seen[0].body;
  std::size_t at = 0;
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"model", "gpt-4o-mini-transcribe"}, {"language", "en"}, {"prompt", "Hi Mavo."}, {"response_format", "json"}}) {
    const auto pos = body.find("name=\"" + name + "\"", at);
    ASSERT_NE(pos, std::string::npos) << name;
    EXPECT_NE(body.find("\r\n\r\n" + value + "\r\n", pos), std::string::npos) << name;
    at = pos;
  }
  const auto file = body.find("name=\"file\"; filename=\"speech.wav\"", at);
  ASSERT_NE(file, std::string::npos);
  EXPECT_NE(body.find("Content-Type: audio/wav", file), std::string::npos);
  EXPECT_NE(body.find(stt::write_wav({0.5f, -0.5f}), file), std::string::npos);
}

TEST_F(Cloud, FailuresAreSentences) {
  struct Case {
    int status;
    std::string reply;
    std::string message;
  };
  const std::vector<Case> cases = {
      {401, R"({"error":{"message":"Incorrect API key provided: sk-proj-abcdefghijklmnop. Check it."}})",
       "OpenAI transcription failed (HTTP 401): Incorrect API key provided: [redacted] Check it."},
      {500, "<html>oops</html>", "OpenAI transcription failed (HTTP 500): request failed"},
      {429, R"({"error":{"message":7}})", "OpenAI transcription failed (HTTP 429): request failed"},
  };
  for (const auto& c : cases) {
    status = c.status, reply = c.reply;
    auto r = run();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, c.message);
  }
  status = 200, reply = R"({"duration": 1})";
  EXPECT_EQ(run().value()["text"], "");
}

TEST_F(Cloud, KeyRules) {
  auto entry = net::credential_entry("openai");
  store.remove(entry->service, entry->user);
  EXPECT_EQ(run().error().message, "Add your OpenAI key in Settings → AI & models first");
  store_key("sk-test-key-000000000000", "api.openai.com.example");
  EXPECT_EQ(run().error().message, "Your OpenAI key isn't bound to api.openai.com");
  EXPECT_TRUE(peer.seen().empty());
}

}  // namespace
}  // namespace mavo
