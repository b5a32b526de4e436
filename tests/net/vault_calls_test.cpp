// The order of the vault's keyring calls: a read that comes after a write or
// delete of its provider answers what that write left, although the vault runs
// two calls side by side and status reads share lookups.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/vault.h"
#include "net/vault_calls.h"
#include "platform/fake/fake_credential_store.h"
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
    vault.status(provider, answers.back()->respond());
    return *answers.back();
  }
  Answer& set(const std::string& provider) {
    answers.push_back(std::make_unique<Answer>());
    vault.write(provider, [provider](platform::CredentialStore& s) -> CallResult {
      auto done = net::secret_set(s, provider, "sk-live-0123456789abcdef", std::nullopt);
      if (!done) return done.error();
      return Reply(json());
    }, answers.back()->respond());
    return *answers.back();
  }
  Answer& remove(const std::string& provider) {
    answers.push_back(std::make_unique<Answer>());
    vault.write(provider, [provider](platform::CredentialStore& s) -> CallResult {
      auto done = net::secret_delete(s, provider);
      if (!done) return done.error();
      return Reply(json());
    }, answers.back()->respond());
    return *answers.back();
  }
  // Both vault threads taken by reads of other providers, held at the keyring.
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
  net::VaultCalls vault{runtime, store};
  std::vector<std::unique_ptr<Answer>> answers;
};

// Reads run while the write is still held at the keyring: a read that came
// before it may answer from before, one after it never does.
TEST_F(VaultOrder, AReadAfterAWriteAnswersWhatTheWriteLeft) {
  struct Case {
    const char* what;
    int occupied;        // vault threads busy with other providers when the calls come
    bool read_before;    // a status read of the provider is queued before the write
    bool deletes;        // the write is a delete of a stored key
  } cases[] = {
      {"a read queued behind a lookup that came before the write", 2, true, false},
      {"a read beside the write on the other thread", 1, false, false},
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
    // The later read has a thread and waits for the write, not at the keyring.
    ASSERT_TRUE(eventually([&] { return store->waiting() == 1 && vault.waiting_behind_writes() == 1; }));
    store->release();
    EXPECT_TRUE(value(write).is_null());
    EXPECT_EQ(value(later), after);
    for (auto& answer : answers) value(*answer);  // the other providers' too, before they go
    answers.clear();
  }
}

// Calls of one provider after a write wait for it; others go on.
TEST_F(VaultOrder, AHeldWriteHoldsOnlyItsOwnProvider) {
  store->hold_writes();
  Answer& write = set("openai");
  ASSERT_TRUE(eventually([&] { return store->waiting() == 1; }));
  Answer& other = status("anthropic");
  EXPECT_TRUE(value(other).is_null());
  Answer& later = status("openai");
  ASSERT_TRUE(eventually([&] { return vault.waiting_behind_writes() == 1; }));
  {
    std::lock_guard lock(later.m);
    EXPECT_FALSE(later.result.has_value());
  }
  store->release();
  EXPECT_TRUE(value(write).is_null());
  EXPECT_EQ(value(later), "api.openai.com");
}

// A key read for a request follows the writes before it too.
TEST_F(VaultOrder, AKeyReadAfterAWriteReadsTheNewKey) {
  store->hold_writes();
  Answer& write = set("openai");
  ASSERT_TRUE(eventually([&] { return store->waiting() == 1; }));
  std::mutex m;
  std::optional<net::StoredKey> key;
  vault.read_key("openai", [&](net::StoredKey k) {
    std::lock_guard lock(m);
    key.emplace(std::move(k));
  });
  ASSERT_TRUE(eventually([&] { return vault.waiting_behind_writes() == 1; }));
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
