// The keyring store on a Secret Service that races it and one that stops
// answering, as the desktop's may: a local peer speaking the protocol on the
// test program's own session bus, so no saved key of the user is touched.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "net/vault.h"
#include "net/vault_calls.h"
#include "platform/credential_store.h"
#include "platform/wording.h"
#include "shell/runtime.h"
#include "tests/keyring/support/secret_service_peer.h"
#include "tests/support/answer.h"
#include "tests/support/eventually.h"

namespace mavo::test {
namespace {

// A session bus of the program's own, up before anything opens one, and the
// one Secret Service on it: the store's library keeps its connection to the
// service for the life of the program.
class PrivateBus : public ::testing::Environment {
 public:
  void SetUp() override {
    m_bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(m_bus);
    s_peer = new SecretServicePeer();
  }
  void TearDown() override {
    delete s_peer;
    g_test_dbus_stop(m_bus);
    g_object_unref(m_bus);
  }
  static SecretServicePeer& peer() {
    s_peer->reset();
    return *s_peer;
  }

 private:
  GTestDBus* m_bus = nullptr;
  static inline SecretServicePeer* s_peer = nullptr;
};
[[maybe_unused]] const auto* const kBus = ::testing::AddGlobalTestEnvironment(new PrivateBus);

void put_key(SecretServicePeer& peer, const std::string& provider, const std::string& host) {
  peer.put({{"service", net::kCredentialService}, {"account", "provider:" + provider}, {"host", host}},
           net::write_stored_credential({"sk-live-0123456789abcdef", host}));
}

// A delete that races a call takes the entry away between the search that
// found it and its use: the call answers that no key is stored.
TEST(SecretServicePeerTest, AnEntryDeletedWhileACallUsesItIsNoKey) {
  using Lose = SecretServicePeer::Lose;
  SecretServicePeer& peer = PrivateBus::peer();
  auto store = platform::make_credential_store();
  struct Case {
    const char* what;
    Lose when;
    const char* call;
  } cases[] = {
      {"status, gone before its item is looked at", Lose::AfterSearch, "status"},
      {"status, gone before its secret is read", Lose::BeforeSecret, "status"},
      {"key read, gone before its item is looked at", Lose::AfterSearch, "read"},
      {"key read, gone before its secret is read", Lose::BeforeSecret, "read"},
      {"delete, gone before its item is looked at", Lose::AfterSearch, "delete"},
      {"delete, gone before it is deleted", Lose::BeforeDelete, "delete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put_key(peer, "openai", "api.openai.com");
    ASSERT_EQ(net::secret_status(*store, "openai").value(), "api.openai.com");
    peer.lose(c.when);
    const std::string call = c.call;
    if (call == "status") {
      auto status = net::secret_status(*store, "openai");
      ASSERT_TRUE(status.ok()) << status.error().message;
      EXPECT_EQ(status.value(), std::nullopt);
    } else if (call == "read") {
      auto key = net::read_stored_credential(*store, "openai");
      ASSERT_TRUE(key.ok()) << key.error().message;
      EXPECT_EQ(key.value().has_value(), false);
    } else {
      auto removed = net::secret_delete(*store, "openai");
      EXPECT_TRUE(removed.ok()) << removed.error().message;
    }
    EXPECT_EQ(peer.items(), 0u);
  }
}

// An entry that goes each time it is looked at (saves that keep replacing
// it) is the keyring busy with it, said in the vault's own sentence, not the
// service's raw text.
TEST(SecretServicePeerTest, AnEntryThatKeepsGoingIsTheKeyringBusy) {
  SecretServicePeer& peer = PrivateBus::peer();
  auto store = platform::make_credential_store();
  put_key(peer, "openai", "api.openai.com");
  peer.lose(SecretServicePeer::Lose::EverySecret);
  auto status = net::secret_status(*store, "openai");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message, platform::wording::kKeyStoreBusy);
  EXPECT_EQ(status.error().status, platform::kBusyStatus);
  auto key = net::read_stored_credential(*store, "openai");
  ASSERT_FALSE(key.ok());
  EXPECT_EQ(key.error().message, platform::wording::kKeyStoreBusy);
  EXPECT_EQ(key.error().status, platform::kBusyStatus);
}

// A call its caller gives up on while the service says nothing ends then,
// not when the bus's own limit has passed.
TEST(SecretServicePeerTest, ACallGivenUpEndsAtOnce) {
  SecretServicePeer& peer = PrivateBus::peer();
  put_key(peer, "openai", "api.openai.com");
  auto store = platform::make_credential_store();
  ASSERT_TRUE(store->peek(net::kCredentialService, "provider:openai").ok());  // connected
  peer.stop_answering();
  const std::size_t before = peer.calls().size();
  std::stop_source stop;
  std::optional<Result<std::optional<std::string>>> read;
  std::thread call([&] { read = store->read(net::kCredentialService, "provider:openai", stop.get_token()); });
  for (int i = 0; i < 2000 && peer.calls().size() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool reached = peer.calls().size() > before;
  stop.request_stop();
  call.join();
  peer.reset();
  ASSERT_TRUE(reached) << "the call never reached the service";
  ASSERT_TRUE(read.has_value());
  ASSERT_FALSE(read->ok());
  EXPECT_EQ(read->error().status, platform::kStoppedStatus) << read->error().message;
}

std::size_t count(const std::vector<std::string>& calls, const std::string& name) {
  return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), name));
}

// One store call on a thread of its own, given up through stop; its error
// status, or 0 when it succeeded.
class Running {
 public:
  explicit Running(std::function<int(std::stop_token)> call)
      : m_done(m_result.get_future()), m_thread([this, call = std::move(call)] { m_result.set_value(call(m_stop.get_token())); }) {}
  ~Running() {
    if (m_thread.joinable()) m_thread.join();
  }
  void give_up() { m_stop.request_stop(); }
  // The status once it has ended; nullopt if it is still on the keyring after a long while.
  std::optional<int> ended() {
    if (m_done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return std::nullopt;
    return m_done.get();
  }

 private:
  std::stop_source m_stop;
  std::promise<int> m_result;
  std::future<int> m_done;
  std::thread m_thread;
};

template <typename T>
int status_of(const Result<T>& r) {
  return r.ok() ? 0 : r.error().status;
}

// Starts call, waits for the unlock prompt it raises and gives it up there:
// it ends then, as given up.
void give_up_at_its_prompt(SecretServicePeer& peer, std::function<int(std::stop_token)> call) {
  Running running(std::move(call));
  ASSERT_TRUE(eventually([&] { return peer.prompts_up() == 1; })) << "no unlock prompt came up";
  running.give_up();
  auto ended = running.ended();
  ASSERT_TRUE(ended.has_value()) << "the call given up was still on the keyring";
  EXPECT_EQ(*ended, platform::kStoppedStatus);
}

const std::string kUser = "provider:openai";
const std::string kOld = net::write_stored_credential({"sk-old-0123456789abcdef", "api.openai.com"});
const std::string kNew = net::write_stored_credential({"sk-new-0123456789abcdef", "api.openai.com"});

// A call given up at its bound while its unlock prompt is up leaves the
// prompt to the user (gnome-keyring 42 ends itself when a client dismisses
// one): the call ends at once, and when the user unlocks later the entry is
// as it was; the keyring then serves the next call.
TEST(SecretServicePeerTest, ACallGivenUpAtItsPromptLeavesThePromptUpAndChangesNothingWhenItIsAnswered) {
  struct Case {
    const char* what;
    bool stored_before;
    std::function<int(platform::CredentialStore&, std::stop_token)> call;
  } cases[] = {
      {"a save into the locked collection", true,
       [](platform::CredentialStore& store, std::stop_token stop) {
         return status_of(store.write(net::kCredentialService, kUser, kNew, "api.openai.com", stop));
       }},
      {"a first save, nothing stored yet", false,
       [](platform::CredentialStore& store, std::stop_token stop) {
         return status_of(store.write(net::kCredentialService, kUser, kNew, "api.openai.com", stop));
       }},
      {"a removal of a locked entry", true,
       [](platform::CredentialStore& store, std::stop_token stop) {
         return status_of(store.remove(net::kCredentialService, kUser, stop));
       }},
      {"a key read of a locked entry", true,
       [](platform::CredentialStore& store, std::stop_token stop) {
         return status_of(store.read(net::kCredentialService, kUser, stop));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SecretServicePeer& peer = PrivateBus::peer();
    if (c.stored_before) put_key(peer, "openai", "api.openai.com");
    const auto before = peer.secret_of(net::kCredentialService, kUser);
    peer.lock();
    auto store = platform::make_credential_store();
    give_up_at_its_prompt(peer, [&](std::stop_token stop) { return c.call(*store, stop); });
    if (HasFatalFailure()) return;
    EXPECT_EQ(count(peer.calls(), "Dismiss"), 0u) << "the prompt was dismissed from here";
    EXPECT_EQ(peer.prompts_up(), 1u) << "the prompt did not stay up for the user";
    peer.answer_prompts(true);
    // The next call finds the keyring unlocked, and the earlier one wrote nothing meanwhile.
    auto read = store->read(net::kCredentialService, kUser);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read.value(), before);
    EXPECT_EQ(count(peer.calls(), "CreateItem"), 0u);
    EXPECT_EQ(count(peer.calls(), "Delete"), 0u);
    auto saved = store->write(net::kCredentialService, kUser, kNew, "api.openai.com");
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ(peer.secret_of(net::kCredentialService, kUser), kNew);
    EXPECT_EQ(count(peer.calls(), "Prompt"), 1u);
  }
}

// A call that comes while the prompt of one given up is still up waits for
// that prompt instead of raising one of its own, and goes on once the user
// has unlocked.
TEST(SecretServicePeerTest, ACallAfterOneGivenUpWaitsOnThePromptStillUp) {
  SecretServicePeer& peer = PrivateBus::peer();
  put_key(peer, "openai", "api.openai.com");
  peer.lock();
  auto store = platform::make_credential_store();
  give_up_at_its_prompt(peer, [&](std::stop_token stop) {
    return status_of(store->write(net::kCredentialService, kUser, kNew, "api.openai.com", stop));
  });
  if (HasFatalFailure()) return;
  const auto asked = count(peer.calls(), "ReadAlias");
  std::optional<Result<void>> second;
  std::thread later([&] { second = store->write(net::kCredentialService, kUser, kNew, "api.openai.com"); });
  // On its way to the keyring's collection, then waiting for the prompt up.
  const bool reached = eventually([&] { return count(peer.calls(), "ReadAlias") > asked; });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(count(peer.calls(), "Unlock"), 1u) << "a second unlock was asked while the first prompt was up";
  peer.answer_prompts(true);
  later.join();
  ASSERT_TRUE(reached);
  ASSERT_TRUE(second.has_value());
  ASSERT_TRUE(second->ok()) << second->error().message;
  EXPECT_EQ(peer.secret_of(net::kCredentialService, kUser), kNew);
  EXPECT_EQ(count(peer.calls(), "Prompt"), 1u);
  EXPECT_EQ(count(peer.calls(), "Dismiss"), 0u);
}

// However soon after the prompt came up a call is given up, and whether it
// shows the prompt or waits on another's, it ends then: a stop is never lost
// on its way to the wait, which would hold the provider's lane until the
// prompt's own limit.
TEST(SecretServicePeerTest, ACallGivenUpAtAPromptEndsEveryTime) {
  SecretServicePeer& peer = PrivateBus::peer();
  put_key(peer, "openai", "api.openai.com");
  peer.lock();
  auto store = platform::make_credential_store();
  auto read = [&](std::stop_token stop) { return status_of(store->read(net::kCredentialService, kUser, stop)); };
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    Running shows(read);
    ASSERT_TRUE(eventually([&] { return peer.prompts_up() == 1; }));
    const auto searched = count(peer.calls(), "SearchItems");
    Running waits(read);
    // Past its search, on its way to the prompt's wait.
    ASSERT_TRUE(eventually([&] { return count(peer.calls(), "SearchItems") > searched; }));
    std::this_thread::sleep_for(std::chrono::microseconds(round * 250));
    waits.give_up();
    EXPECT_EQ(waits.ended(), std::optional<int>(platform::kStoppedStatus));
    std::this_thread::sleep_for(std::chrono::microseconds((19 - round) * 250));
    shows.give_up();
    EXPECT_EQ(shows.ended(), std::optional<int>(platform::kStoppedStatus));
    // Answered before the next round, whose call may still find it up and
    // then asks anew: the keyring is locked again by then.
    peer.answer_prompts(true);
    peer.lock();
  }
  EXPECT_EQ(count(peer.calls(), "Dismiss"), 0u);
}

// A service that stops answering lets the vault's running lookups time out
// (the bus's own limit): the status reads waiting behind them are answered
// then with the sentence, without each waiting out a time-out of its own,
// and a read sent after is answered at once.
TEST(SecretServicePeerTest, ASilentServiceAnswersTheWaitingReadsWhenItTimesOut) {
  SecretServicePeer& peer = PrivateBus::peer();
  put_key(peer, "openai", "api.openai.com");
  std::shared_ptr<platform::CredentialStore> store = platform::make_credential_store();
  Runtime runtime;
  net::VaultCalls vault(runtime, store, net::VaultLimits{std::chrono::seconds(60), std::chrono::minutes(10)});
  {
    Answer first;
    vault.status("openai", first.respond());
    auto answer = first.wait(30000);
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    ASSERT_EQ(answer.value().value, "api.openai.com");
  }
  const std::size_t asked = peer.calls().size();
  peer.stop_answering();
  const char* providers[] = {"openai", "anthropic", "gemini", "search-brave", "search-tavily", "search-google"};
  std::vector<std::unique_ptr<Answer>> reads;
  for (int i = 0; i < 60; ++i) {
    reads.push_back(std::make_unique<Answer>());
    vault.status(providers[i % 6], reads.back()->respond());
  }
  for (auto& read : reads) {
    auto answer = read->wait(45000);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message, platform::wording::kKeyStoreNotAnsweringStatus);
    EXPECT_EQ(answer.error().status, platform::kNotAnsweringStatus);
  }
  Answer later;
  vault.status("anthropic", later.respond());
  {
    std::lock_guard lock(later.m);
    ASSERT_TRUE(later.result.has_value()) << "a read after the time-out waited for the keyring";
    EXPECT_EQ(later.result->error().message, platform::wording::kKeyStoreNotAnsweringStatus);
  }
  // Only the two lookups that were running asked the service.
  EXPECT_EQ(peer.calls().size() - asked, net::kVaultStatusWork.threads);
}

}  // namespace
}  // namespace mavo::test
