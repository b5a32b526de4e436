// The commands as the pages reach them: through the dispatcher, with the
// stream's events arriving on the calling page's channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/support/answer.h"
#include "tests/support/eventually.h"
#include "net/commands.h"
#include "net/net_state.h"
#include "net/vault.h"
#include "net/vault_calls.h"
#include "platform/wording.h"
#include "platform/fake/fake_services.h"
#include "platform/fake/fake_desktop.h"
#include "tests/net/support/keep_alive_server.h"
#include "tests/net/support/peer.h"

namespace mavo {
namespace {

using test::eventually;

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    auto client = HttpClient::create();
    ASSERT_TRUE(client.ok());
    state = std::make_shared<NetState>(client.value());
    app.states().manage(state);
    platform::fake::FakeServices fakes;
    fakes.credentials = store;
    register_net_commands(app, fakes.services());
    platform::WindowSetup command;
    command.label = "companion";
    ASSERT_TRUE(desktop.create_window(command).ok());
  }

  using Answer = test::Answer;

  // Calls a command as the companion page would and waits for its answer.
  CallResult call(const std::string& name, json args) {
    Answer answer;
    EXPECT_TRUE(app.dispatcher().invoke(Call{name, std::move(args), {}, "companion"}, app, answer.respond()));
    return answer.wait();
  }

  // The messages delivered to channel 7 so far.
  std::vector<json> channel() {
    desktop.pump();
    std::vector<json> out;
    const std::string marker = "__MAVO__.deliver(\"g1\",7,";
    for (const auto& s : desktop.fake("companion")->scripts)
      if (auto pos = s.find(marker); pos != std::string::npos)
        out.push_back(json::parse(s.substr(pos + marker.size(), s.size() - pos - marker.size() - 1)));
    return out;
  }

  static json stream_args(const std::string& url, const std::string& id = "r-1") {
    return {{"req", {{"id", id}, {"provider", "ollama"}, {"url", url}, {"method", "GET"}, {"timeoutMs", nullptr}}},
            {"onEvent", "__CHANNEL__:g1:7"}};
  }

  platform::fake::FakeDesktop desktop;
  AppConfig config;
  App app{desktop, config};
  std::shared_ptr<NetState> state;
  std::shared_ptr<platform::fake::FakeCredentialStore> store = std::make_shared<platform::fake::FakeCredentialStore>();
};

TEST_F(Commands, StreamEventsReachThePageAndTheCallResolvesWithNull) {
  test::Peer peer([](test::PeerConnection& c, const test::SeenRequest&) {
    c.send_head(200, {{"Content-Type", "text/plain"}});
    c.send("hello");
  });
  auto answer = call("http_stream", stream_args(peer.url("127.0.0.1")));
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  EXPECT_TRUE(answer.value().value.is_null());
  auto events = channel();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["type"], "start");
  const json chunk = {{"type", "chunk"}, {"text", "hello"}};
  EXPECT_EQ(events[1], chunk);
  EXPECT_EQ(events[2].dump(), R"({"type":"end"})");
}

// Many streams one after the other leave nothing behind each: no thread, no
// request entry, no connection, no delivery waiting for the main loop.
TEST_F(Commands, FinishedStreamsLeaveNothingBehindEach) {
  constexpr int kStreams = 40;
  test::KeepAliveServer server(3);
  for (int i = 0; i < kStreams; ++i) {
    const std::string id = "r-" + std::to_string(i);
    auto answer = call("http_stream", stream_args(server.url(), id));
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_FALSE(state->requests.contains(id));
    // Answered from inside the stream's job: wait for its worker to be free.
    ASSERT_TRUE(eventually([&] { return state->streams.idle() == state->streams.threads(); }));
  }
  EXPECT_EQ(state->streams.threads(), 1u) << "a thread for each stream";
  EXPECT_EQ(server.client_ports(), 1u) << "a connection for each stream";
  const auto events = channel();
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const json& e) { return e["type"] == "end"; }), kStreams);
  EXPECT_EQ(desktop.pump(), 0) << "deliveries still queued";
}

TEST_F(Commands, UnreadableArgumentsFailTheCallWithoutEvents) {
  auto args = stream_args("http://127.0.0.1:9/");
  args["req"].erase("url");
  auto answer = call("http_stream", args);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().status, 400);
  EXPECT_TRUE(channel().empty());
}

TEST_F(Commands, CancelThroughTheDispatcher) {
  auto unknown = call("http_cancel", {{"id", "never-used"}});
  ASSERT_TRUE(unknown.ok());
  EXPECT_TRUE(unknown.value().value.is_null());

  test::Peer peer([](test::PeerConnection& c, const test::SeenRequest&) {
    c.send_head(200);
    c.send("x");
    c.pause(20000);
  });
  Answer streamed;
  app.dispatcher().invoke(Call{"http_stream", stream_args(peer.url("127.0.0.1")), {}, "companion"}, app, streamed.respond());
  ASSERT_TRUE(desktop.pump_until([&] { return channel().size() >= 2; }, 30000));
  ASSERT_TRUE(call("http_cancel", {{"id", "r-1"}}).ok());
  auto answer = streamed.wait();
  ASSERT_TRUE(answer.ok());
  EXPECT_TRUE(answer.value().value.is_null());
  auto events = channel();
  const json cancelled = {{"type", "error"}, {"kind", "cancelled"}, {"message", "Cancelled"}};
  EXPECT_EQ(events.back(), cancelled);
  EXPECT_FALSE(state->requests.contains("r-1"));
}

TEST_F(Commands, VaultCommandsNeverAnswerWithTheKey) {
  const std::string key = "sk-live-0123456789abcdef";
  ASSERT_TRUE(call("secret_set", {{"provider", "openai"}, {"key", key}, {"baseUrl", nullptr}}).ok());
  auto status = call("secret_status", {{"provider", "openai"}});
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status.value().value, "api.openai.com");
  auto refused = call("secret_set", {{"provider", "ollama"}, {"key", key}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "This provider does not use an API key");
  ASSERT_TRUE(call("secret_delete", {{"provider", "openai"}}).ok());
  EXPECT_TRUE(call("secret_status", {{"provider", "openai"}}).value().value.is_null());
  for (const auto& s : desktop.fake("companion")->scripts) EXPECT_EQ(s.find(key), std::string::npos);
}

TEST_F(Commands, VaultCallsWaitingOnTheKeyringHoldNothingElseUp) {
  // A keyring that does not answer (an unlock prompt left open) holds only the calls that asked it.
  // Three providers: the calls may reach the vault in any order, and a status
  // read of a provider waits for a write of it queued before.
  store->hold();
  const std::pair<const char*, json> calls[] = {
      {"secret_status", {{"provider", "gemini"}}},
      {"secret_set", {{"provider", "openai"}, {"key", "sk-live-0123456789abcdef"}}},
      {"secret_delete", {{"provider", "anthropic"}}},
  };
  std::vector<std::unique_ptr<Answer>> answers;
  for (const auto& [name, args] : calls) {
    answers.push_back(std::make_unique<Answer>());
    ASSERT_TRUE(app.dispatcher().invoke(Call{name, args, {}, "companion"}, app, answers.back()->respond()));
    std::lock_guard lock(answers.back()->m);
    EXPECT_FALSE(answers.back()->result.has_value()) << name << " answered while the keyring was held";
  }
  EXPECT_TRUE(call("http_cancel", {{"id", "r-9"}}).ok());
  // The status read on a status thread, the two writes on the writes' threads.
  ASSERT_TRUE(eventually([&] { return store->waiting() == 3; }));
  store->release();
  for (auto& answer : answers) EXPECT_TRUE(answer->wait().ok());
  EXPECT_EQ(call("secret_status", {{"provider", "openai"}}).value().value, "api.openai.com");
}

// The threads of this process, as the system counts them.
std::size_t process_threads() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// A Secret Service that never answers: hundreds of calls cost the vault's few
// threads, status reads of one provider share a lookup, calls beyond the
// queue hear at once that the keyring is busy, and once the keyring answers
// every call taken is answered and the threads are given back.
TEST_F(Commands, KeyringCallsAgainstAStoreThatNeverAnswersStayWithinTheVaultsThreads) {
  store->put(net::kCredentialService, "provider:openai", R"({"key":"sk-live-0123456789abcdef","host":"api.openai.com"})",
             "api.openai.com");
  ASSERT_TRUE(eventually([&] { return app.runtime().long_threads() == 0; }));
  const std::size_t before = process_threads();
  store->hold();
  const char* providers[] = {"openai", "anthropic", "gemini", "search-brave", "search-tavily", "search-google"};
  struct Sent {
    std::string name;
    std::unique_ptr<Answer> answer;
  };
  std::vector<Sent> sent;
  auto send = [&](const std::string& name, json args) {
    sent.push_back({name, std::make_unique<Answer>()});
    ASSERT_TRUE(app.dispatcher().invoke(Call{name, std::move(args), {}, "companion"}, app, sent.back().answer->respond()));
  };
  for (int i = 0; i < 300; ++i) send("secret_status", {{"provider", providers[i % 6]}});
  for (int i = 0; i < 30; ++i) send("secret_delete", {{"provider", "search-brave"}});
  // Both status threads and the first delete wait at the keyring; the other deletes behind it.
  ASSERT_TRUE(eventually([&] { return store->waiting() == 3; }));
  const std::size_t refused = 30 - 1 - net::kMaxBehindWrite;
  const std::size_t threads = net::kVaultWork.threads + net::kVaultStatusWork.threads;
  // Everything has reached the vault once the refused calls are all answered.
  auto answered = [&] {
    std::size_t n = 0;
    for (auto& s : sent) {
      std::lock_guard lock(s.answer->m);
      n += s.answer->result.has_value();
    }
    return n;
  };
  ASSERT_TRUE(eventually([&] { return answered() >= refused; }));
  EXPECT_LE(app.runtime().long_threads(), threads);
  EXPECT_LE(process_threads(), before + threads);
  for (auto& s : sent) {
    std::lock_guard lock(s.answer->m);
    if (!s.answer->result) continue;
    ASSERT_FALSE(s.answer->result->ok()) << s.name;
    EXPECT_EQ(s.answer->result->error().message, platform::wording::kKeyStoreBusy) << s.name;
    EXPECT_EQ(s.answer->result->error().status, 503) << s.name;
  }

  store->release();
  std::size_t busy = 0;
  for (auto& s : sent) {
    auto r = s.answer->wait(30000);
    if (!r.ok() && r.error().message == platform::wording::kKeyStoreBusy) {
      ++busy;
      continue;
    }
    ASSERT_TRUE(r.ok()) << s.name << ": " << r.error().message;
    if (s.name == "secret_status" && r.value().value.is_string()) {
      EXPECT_EQ(r.value().value, "api.openai.com");
    }
  }
  // The 300 reads took at most one lookup running and one waiting a provider.
  int lookups = 0;
  for (const auto& c : store->calls()) lookups += c.starts_with("peek ");
  EXPECT_LE(lookups, 12);
  EXPECT_GE(busy, refused);
  EXPECT_TRUE(eventually([&] { return app.runtime().long_threads() == 0; }));
  EXPECT_TRUE(eventually([&] { return process_threads() <= before; })) << process_threads() << " against " << before;
}

// A keyed stream reads its key on the vault's threads before it gets a stream
// worker: a burst of streams against a keyring that never answers costs those
// two threads, streams beyond the vault's queue hear at once that the keyring
// is busy, and none holds a stream worker while it waits.
TEST_F(Commands, KeyedStreamsAgainstAStoreThatNeverAnswersHoldNoWorkerEach) {
  constexpr int kStreams = 200;
  ASSERT_TRUE(eventually([&] { return app.runtime().long_threads() == 0; }));
  const std::size_t before = process_threads();
  store->hold();
  std::vector<std::unique_ptr<Answer>> answers;
  for (int i = 0; i < kStreams; ++i) {
    json args = stream_args("https://api.anthropic.com/v1/messages", "k-" + std::to_string(i));
    args["req"]["provider"] = "anthropic";
    args["req"]["method"] = "POST";
    args["req"]["auth"] = true;
    answers.push_back(std::make_unique<Answer>());
    ASSERT_TRUE(app.dispatcher().invoke(Call{"http_stream", std::move(args), {}, "companion"}, app, answers.back()->respond()));
  }
  auto answered = [&] {
    int n = 0;
    for (auto& a : answers) {
      std::lock_guard lock(a->m);
      n += a->result.has_value();
    }
    return n;
  };
  const int queued = 2 + static_cast<int>(net::kVaultWork.waiting);
  ASSERT_TRUE(eventually([&] { return store->waiting() == 2 && answered() == kStreams - queued; }));
  EXPECT_EQ(state->streams.threads(), 0u) << "a stream worker for each stream";
  EXPECT_LE(app.runtime().long_threads(), 2u);
  EXPECT_LE(process_threads(), before + 2);
  auto errors = [&] {
    std::vector<std::string> out;
    for (const auto& e : channel())
      if (e["type"] == "error") out.push_back(e["kind"].get<std::string>() + ": " + e["message"].get<std::string>());
    return out;
  };
  EXPECT_EQ(errors(), std::vector<std::string>(kStreams - queued, std::string("auth: ") + platform::wording::kKeyStoreBusy));

  store->release();
  for (auto& a : answers) EXPECT_TRUE(a->wait(30000).ok());
  std::vector<std::string> expected(kStreams - queued, std::string("auth: ") + platform::wording::kKeyStoreBusy);
  expected.insert(expected.end(), queued, "auth: No API key saved for this provider.");
  EXPECT_EQ(errors(), expected);
  EXPECT_TRUE(eventually([&] { return app.runtime().long_threads() == 0; }));
}

TEST_F(Commands, StoredSearchKeysCanBeRemoved) {
  for (const char* provider : {"search-brave", "search-tavily", "search-google"}) {
    ASSERT_TRUE(call("secret_set", {{"provider", provider}, {"key", "search-key-0123456789"}}).ok()) << provider;
    ASSERT_FALSE(call("secret_status", {{"provider", provider}}).value().value.is_null()) << provider;
    ASSERT_TRUE(call("secret_delete", {{"provider", provider}}).ok()) << provider;
    EXPECT_TRUE(call("secret_status", {{"provider", provider}}).value().value.is_null()) << provider;
    EXPECT_TRUE(call("secret_delete", {{"provider", provider}}).ok()) << provider;  // already gone
  }
}

}  // namespace
}  // namespace mavo
