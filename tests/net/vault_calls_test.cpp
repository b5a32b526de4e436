// The vault's keyring calls: a read that comes after a write or delete of its
// provider answers what that write left, although calls run side by side and
// status reads share lookups; a write held at a prompt holds up only its own
// provider; a keyring that lets calls time out, or never answers, has every
// call answered within its bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/vault.h"
#include "net/vault_calls.h"
#include "platform/fake/fake_credential_store.h"
#include "platform/wording.h"
#include "shell/runtime.h"
#include "tests/support/answer.h"
#include "tests/support/eventually.h"

namespace mavo {
namespace {

using test::Answer;
using test::eventually;

class VaultOrder : public ::testing::Test {
 protected:
  void TearDown() override {
    store->release();
    EXPECT_TRUE(runtime.wait_long(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
  }

  Answer& status(const std::string& provider) {
    answers.push_back(std::make_unique<Answer>());
    vault->status(provider, answers.back()->respond());
    return *answers.back();
  }
  Answer& set(const std::string& provider) {
    answers.push_back(std::make_unique<Answer>());
    vault->write(provider, net::VaultWrite::Save, [provider](platform::CredentialStore& s) -> CallResult {
      auto done = net::secret_set(s, provider, "sk-live-0123456789abcdef", std::nullopt);
      if (!done) return done.error();
      return Reply(json());
    }, answers.back()->respond());
    return *answers.back();
  }
  Answer& remove(const std::string& provider) {
    answers.push_back(std::make_unique<Answer>());
    vault->write(provider, net::VaultWrite::Remove, [provider](platform::CredentialStore& s) -> CallResult {
      auto done = net::secret_delete(s, provider);
      if (!done) return done.error();
      return Reply(json());
    }, answers.back()->respond());
    return *answers.back();
  }
  Answer& key(const std::string& provider) {
    answers.push_back(std::make_unique<Answer>());
    vault->read_key(provider, [answer = answers.back().get()](net::StoredKey k) {
      if (!k) return answer->respond()(k.error());
      answer->respond()(Reply(k.value() ? json(k.value()->key) : json()));
    });
    return *answers.back();
  }
  static bool answered(Answer& answer) {
    std::lock_guard lock(answer.m);
    return answer.result.has_value();
  }
  // The error a call was answered with, "answered" when it succeeded.
  static std::string refusal(Answer& answer) {
    auto r = answer.wait(30000);
    return r.ok() ? "answered" : r.error().message;
  }
  // Both status threads taken by reads of other providers, held at the keyring.
  void occupy(int threads) {
    const char* others[] = {"gemini", "search-brave"};
    for (int i = 0; i < threads; ++i) status(others[i]);
    ASSERT_TRUE(eventually([&] { return store->waiting() == threads; }));
  }
  static json value(Answer& answer) {
    auto r = answer.wait(30000);
    EXPECT_TRUE(r.ok()) << r.error().message;
    return r.ok() ? r.value().value : json("failed");
  }

  Runtime runtime;
  std::shared_ptr<platform::fake::FakeCredentialStore> store = std::make_shared<platform::fake::FakeCredentialStore>();
  std::optional<net::VaultCalls> vault{std::in_place, runtime, store};
  std::vector<std::unique_ptr<Answer>> answers;
};

// Reads run while the write is still held at the keyring: a read that came
// before it may answer from before, one after it never does.
TEST_F(VaultOrder, AReadAfterAWriteAnswersWhatTheWriteLeft) {
  struct Case {
    const char* what;
    int occupied;        // status threads busy with other providers when the calls come
    bool read_before;    // a status read of the provider is queued before the write
    bool deletes;        // the write is a delete of a stored key
  } cases[] = {
      {"a read queued behind a lookup that came before the write", 2, true, false},
      {"a read beside the write, with a status thread free", 1, false, false},
      {"a read after a delete, behind an earlier lookup", 2, true, true},
      {"a read after a delete, beside it", 1, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string provider = c.deletes ? "anthropic" : "openai";
    const json stored = provider == "openai" ? json("api.openai.com") : json("api.anthropic.com");
    const json before = c.deletes ? stored : json();
    const json after = c.deletes ? json() : stored;
    ASSERT_TRUE(value(c.deletes ? set(provider) : remove(provider)).is_null());

    store->hold();
    occupy(c.occupied);
    Answer* first = c.read_before ? &status(provider) : nullptr;
    Answer& write = c.deletes ? remove(provider) : set(provider);
    Answer& later = status(provider);
    store->hold_writes();  // the other reads go on; the write waits at the keyring
    if (first) {
      EXPECT_EQ(value(*first), before);
    }
    // The later read waits for the write in its provider's lane, not at the keyring.
    ASSERT_TRUE(eventually([&] { return store->waiting() == 1 && vault->waiting_behind_writes() == 1; }));
    store->release();
    EXPECT_TRUE(value(write).is_null());
    EXPECT_EQ(value(later), after);
    for (auto& answer : answers) value(*answer);  // the other providers' too, before they go
    answers.clear();
  }
}

// A write held at the keyring (a prompt left open) holds up the later calls
// of its provider only, and none of the vault's threads while they wait:
// status reads and key reads of every other provider are answered.
TEST_F(VaultOrder, AHeldWriteHoldsOnlyItsOwnProvider) {
  struct Case {
    const char* what;
    std::vector<const char*> writes;  // saved, each held at the keyring
  } cases[] = {
      {"one save held", {"openai"}},
      {"a save on each of the writes' threads", {"openai", "anthropic"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    store->hold_writes();
    std::vector<Answer*> writes, later;
    for (const char* provider : c.writes) writes.push_back(&set(provider));
    ASSERT_TRUE(eventually([&] { return store->waiting() == static_cast<int>(c.writes.size()); }));
    for (const char* provider : c.writes) later.push_back(&status(provider));
    Answer& later_key = key(c.writes.front());
    ASSERT_TRUE(eventually([&] { return vault->waiting_behind_writes() == c.writes.size() + 1; }));
    for (const char* other : {"gemini", "search-brave", "search-tavily"}) {
      EXPECT_TRUE(value(status(other)).is_null()) << other;
    }
    // Key reads may wait on the user too, so they share the writes' threads.
    if (c.writes.size() < net::kVaultWork.threads) {
      EXPECT_TRUE(value(key("search-google")).is_null());
    }
    for (Answer* answer : later) EXPECT_FALSE(answered(*answer)) << "a read answered before the write it follows";
    store->release();
    for (Answer* answer : writes) EXPECT_TRUE(value(*answer).is_null());
    EXPECT_EQ(value(*later.front()), "api.openai.com");
    EXPECT_EQ(value(later_key), "sk-live-0123456789abcdef");
    for (const char* provider : c.writes) ASSERT_TRUE(value(remove(provider)).is_null());
    for (auto& answer : answers) value(*answer);  // every one, before they go
    answers.clear();
  }
}

// A keyring that lets a call time out: every status read still waiting is
// answered at once with the sentence, and so is every call for a while
// after, without asking the keyring again. What runs ends by itself.
TEST_F(VaultOrder, AKeyringThatTimesOutAnswersTheWaitingReadsAtOnce) {
  vault.emplace(runtime, store, net::VaultLimits{std::chrono::minutes(10), std::chrono::minutes(10)});
  store->hold();
  const char* providers[] = {"openai", "anthropic", "gemini", "search-brave", "search-tavily", "search-google"};
  std::vector<Answer*> reads;
  for (int i = 0; i < 300; ++i) reads.push_back(&status(providers[i % 6]));
  ASSERT_TRUE(eventually([&] { return store->waiting() == 2; }));  // both status threads wait at the keyring
  store->time_out(1);
  for (Answer* read : reads) {
    auto r = read->wait(30000);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, platform::wording::kKeyStoreNotAnsweringStatus);
    EXPECT_EQ(r.error().status, 504);
  }
  // Later calls are answered before they return, each with what it could not do.
  struct Later {
    Answer& answer;
    const char* says;
  } later[] = {
      {status("openai"), platform::wording::kKeyStoreNotAnsweringStatus},
      {set("anthropic"), platform::wording::kKeyStoreNotAnsweringNotSaved},
      {remove("gemini"), platform::wording::kKeyStoreNotAnsweringNotRemoved},
      {key("openai"), platform::wording::kKeyStoreNotAnswering},
  };
  for (auto& l : later) {
    ASSERT_TRUE(answered(l.answer)) << l.says;
    EXPECT_EQ(refusal(l.answer), l.says);
  }
  // Only the call that timed out reached the keyring; the other lookup still waits there.
  EXPECT_EQ(store->calls().size(), 1u);
  EXPECT_EQ(store->waiting(), 1);
}

// After a while the keyring is asked again, and once it answers, so are the
// calls after it.
TEST_F(VaultOrder, TheKeyringIsAskedAgainAfterAWhile) {
  const auto look_again = std::chrono::milliseconds(200);
  vault.emplace(runtime, store, net::VaultLimits{std::chrono::minutes(10), look_again});
  ASSERT_TRUE(value(set("openai")).is_null());
  store->time_out(1);
  EXPECT_EQ(refusal(status("openai")), platform::wording::kKeyStoreNotAnsweringStatus);
  std::this_thread::sleep_for(look_again * 2);
  EXPECT_EQ(value(status("openai")), "api.openai.com");
  EXPECT_EQ(value(status("openai")), "api.openai.com");
  EXPECT_EQ(store->calls().size(), 4u);  // the write and the three lookups
}

// A keyring that never answers: every call is answered when its bound has
// passed, with what it could not do. One still waiting for its turn then
// never runs; one on the keyring (a save at a prompt) is given up there, so
// that a key said not to be saved is not saved later.
TEST_F(VaultOrder, EveryCallIsAnsweredWithinItsBound) {
  vault.emplace(runtime, store, net::VaultLimits{std::chrono::milliseconds(300), std::chrono::minutes(10)});
  store->put(net::kCredentialService, "provider:gemini", R"({"key":"sk-old-0123456789","host":"generativelanguage.googleapis.com"})");
  store->hold();
  Answer& running_read = status("openai");
  Answer& save = set("anthropic");
  Answer& removal = remove("gemini");
  ASSERT_TRUE(eventually([&] { return store->waiting() == 3; }));
  Answer& behind_save = status("anthropic");
  Answer& queued_key = key("search-brave");
  EXPECT_EQ(refusal(running_read), platform::wording::kKeyStoreNotAnsweringStatus);
  EXPECT_EQ(refusal(behind_save), platform::wording::kKeyStoreBusy);
  EXPECT_EQ(refusal(queued_key), platform::wording::kKeyStoreBusy);
  EXPECT_EQ(refusal(save), platform::wording::kKeyStoreNotAnsweringNotSaved);
  EXPECT_EQ(refusal(removal), platform::wording::kKeyStoreNotAnsweringNotRemoved);
  store->release();
  EXPECT_TRUE(runtime.wait_long(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
  EXPECT_EQ(store->secret(net::kCredentialService, "provider:anthropic"), std::nullopt) << "saved after 'not saved'";
  EXPECT_NE(store->secret(net::kCredentialService, "provider:gemini"), std::nullopt) << "removed after 'not removed'";
  for (const auto& call : store->calls()) {
    EXPECT_FALSE(call.starts_with("read ")) << "a call past its bound still ran: " << call;
    EXPECT_NE(call, "peek app.mavo.companion provider:anthropic") << "a call past its bound still ran";
  }
}

// A save of another provider while an unlock prompt is open waits on the
// keyring, not in the vault: it is answered at its bound all the same, as
// is the save at the prompt, and neither is saved when the keyring goes on.
TEST_F(VaultOrder, ASaveWaitingBehindAnOpenPromptIsAnsweredWithinItsBound) {
  vault.emplace(runtime, store, net::VaultLimits{std::chrono::milliseconds(300), std::chrono::minutes(10)});
  store->hold_writes();
  Answer& at_prompt = set("openai");
  Answer& waiting = set("anthropic");
  ASSERT_TRUE(eventually([&] { return store->waiting() == 2; }));
  EXPECT_EQ(refusal(waiting), platform::wording::kKeyStoreNotAnsweringNotSaved);
  EXPECT_EQ(refusal(at_prompt), platform::wording::kKeyStoreNotAnsweringNotSaved);
  // Given up at the keyring, so the keyring is no longer waited on...
  EXPECT_TRUE(eventually([&] { return store->waiting() == 0; }));
  const auto calls = store->calls();
  for (const char* provider : {"openai", "anthropic"})
    EXPECT_NE(std::find(calls.begin(), calls.end(), std::string("given up write app.mavo.companion provider:") + provider),
              calls.end())
        << provider;
  store->release();
  EXPECT_TRUE(runtime.wait_long(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
  for (const char* provider : {"openai", "anthropic"})
    EXPECT_EQ(store->secret(net::kCredentialService, std::string("provider:") + provider), std::nullopt) << provider;
  // ...and a read of the provider afterwards runs and says no key is stored.
  EXPECT_TRUE(value(status("anthropic")).is_null());
}

// A key read for a request follows the writes before it too.
TEST_F(VaultOrder, AKeyReadAfterAWriteReadsTheNewKey) {
  store->hold_writes();
  Answer& write = set("openai");
  ASSERT_TRUE(eventually([&] { return store->waiting() == 1; }));
  std::mutex m;
  std::optional<net::StoredKey> key;
  vault->read_key("openai", [&](net::StoredKey k) {
    std::lock_guard lock(m);
    key.emplace(std::move(k));
  });
  ASSERT_TRUE(eventually([&] { return vault->waiting_behind_writes() == 1; }));
  store->release();
  EXPECT_TRUE(value(write).is_null());
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(m);
    return key.has_value();
  }));
  std::lock_guard lock(m);
  ASSERT_TRUE(key->ok()) << key->error().message;
  ASSERT_TRUE(key->value().has_value());
  EXPECT_EQ(key->value()->key, "sk-live-0123456789abcdef");
  EXPECT_EQ(key->value()->host, "api.openai.com");
}

}  // namespace
}  // namespace mavo
