// The vault on the in-memory store: records, key checks, bound hosts, store failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "net/vault.h"
#include "platform/fake/fake_credential_store.h"

namespace mavo::net {
namespace {

// Checks the saved record's text format by itself first, then drives saving, status, reading and
// deleting through a fixture that holds one fake store. Each fixture test starts with an empty
// store, because the framework builds a new fixture object for it. Expectations look at two sides:
// the result the caller gets, and the raw entry under the service name and "provider:" plus the
// id, fetched without going through the vault. Within a test, state carries over from row to row
// and call to call, so the order of the steps matters.
const char* const kService = "app.mavo.companion";
const std::string kKey = "sk-test-0123456789abcdef";

TEST(StoredCredential, WrittenCompactKeyFirst) {
  EXPECT_EQ(write_stored_credential({"k\"1", "api.openai.com"}), R"({"key":"k\"1","host":"api.openai.com"})");
}

// Two shapes are readable: an object with string "key" and "host" in either order, and an array of
// exactly two strings. Surrounding whitespace and extra members are accepted, and a "key" nested
// inside another member does not count as a duplicate, while a second one at the top level makes
// the record unreadable.
TEST(StoredCredential, ReadingRules) {
  struct Case {
    const char* text;
    const char* key;  // null: unreadable
    const char* host;
  } cases[] = {
      {R"({"key":"k","host":"h"})", "k", "h"},
      {R"({"host":"h","key":"k"})", "k", "h"},
      {" \n{\"key\":\"k\",\"host\":\"h\",\"extra\":{\"key\":1}}\t ", "k", "h"},
      {R"(["k","h"])", "k", "h"},
      {R"({"key":"k"})", nullptr, nullptr},
      {R"({"key":"k","host":"h","key":"k2"})", nullptr, nullptr},
      {R"({"key":1,"host":"h"})", nullptr, nullptr},
      {R"({"key":"k","host":null})", nullptr, nullptr},
      {R"({"key":"k","host":"h"} x)", nullptr, nullptr},
      {R"(["k"])", nullptr, nullptr},
      {R"(["k","h","x"])", nullptr, nullptr},
      {R"(["k",2])", nullptr, nullptr},
      {"sk-plain-text-key", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto r = parse_stored_credential(c.text);
    ASSERT_EQ(r.has_value(), c.key != nullptr) << c.text;
    // Unreadable rows carry null pointers for key and host, so they must leave before the
    // comparisons below.
    if (!r) continue;
    EXPECT_EQ(r->key, c.key);
    EXPECT_EQ(r->host, c.host);
  }
}

class Vault : public ::testing::Test {
 protected:
  // Asks the fake directly, so a test can see what is kept even while the vault's own calls are
  // set to fail or the keyring is locked.
  std::optional<std::string> stored(const std::string& provider) { return store.secret(kService, "provider:" + provider); }
  platform::fake::FakeCredentialStore store;
};

// The rows also fix the order of the checks. "wikipedia" with an empty key gets the provider
// message, so the provider is judged before the key; "bad key" with "not a url" gets the key
// message, so the key is judged before the URL. The 4097-byte key is one byte over the longest
// that passes the key check.
TEST_F(Vault, SetRefusals) {
  struct Case {
    const char* provider;
    std::string key;
    std::optional<std::string> base_url;
    const char* message;
  } cases[] = {
      {"ollama", kKey, std::nullopt, "This provider does not use an API key"},
      {"wikipedia", "", std::nullopt, "This provider does not use an API key"},
      {"unknown", kKey, std::nullopt, "This provider does not use an API key"},
      {"openai", "", std::nullopt, "That doesn't look like a valid API key"},
      {"openai", " \n\t", std::nullopt, "That doesn't look like a valid API key"},
      {"openai", "sk-with space", std::nullopt, "That doesn't look like a valid API key"},
      {"openai", "sk-with\ttab", std::nullopt, "That doesn't look like a valid API key"},
      {"openai", "sk-nbsp\xC2\xA0inside", std::nullopt, "That doesn't look like a valid API key"},
      {"openai", "sk-ideographic\xE3\x80\x80inside", std::nullopt, "That doesn't look like a valid API key"},
      {"openai", "sk-ctl\x01inside", std::nullopt, "That doesn't look like a valid API key"},
      {"openai", "sk-del\x7Finside", std::nullopt, "That doesn't look like a valid API key"},
      {"openai", "sk-c1\xC2\x85inside", std::nullopt, "That doesn't look like a valid API key"},
      {"openai", std::string(4097, 'k'), std::nullopt, "That doesn't look like a valid API key"},
      {"openai-compatible", kKey, std::nullopt, "Invalid URL"},
      {"openai-compatible", kKey, "http://example.com/v1", "Only https, or http to localhost, is allowed"},
      {"openai-compatible", kKey, "https://u:p@example.com/v1", "URLs with embedded credentials are not allowed"},
      {"openai-compatible", "bad key", "not a url", "That doesn't look like a valid API key"},
  };
  // Puts an entry in place first, so that the refused "openai" rows have something they could
  // wrongly overwrite.
  store.put(kService, "provider:openai", R"({"key":"old","host":"api.openai.com"})");
  for (const auto& c : cases) {
    auto r = secret_set(store, c.provider, c.key, c.base_url);
    ASSERT_FALSE(r.ok()) << c.provider << " " << c.key;
    EXPECT_EQ(r.error().message, c.message) << c.provider << " " << c.key;
    // A refusal must not quote the key back. Searching for an empty string succeeds at position 0
    // of any message, so empty keys are swapped for a control character that none of the messages
    // contains.
    EXPECT_EQ(r.error().message.find(c.key.empty() ? "\x01" : c.key), std::string::npos);
  }
  EXPECT_EQ(stored("openai"), R"({"key":"old","host":"api.openai.com"})");  // earlier entry survives
  EXPECT_FALSE(stored("openai-compatible"));
  EXPECT_FALSE(stored("ollama"));
}

TEST_F(Vault, SetTrimsAndBinds) {
  struct Case {
    const char* provider;
    std::string key;
    std::optional<std::string> base_url;
    const char* host;
  } cases[] = {
      {"openai", "  " + kKey + "\r\n", std::nullopt, "api.openai.com"},
      {"anthropic", kKey, std::nullopt, "api.anthropic.com"},
      {"gemini", kKey, std::nullopt, "generativelanguage.googleapis.com"},
      {"search-brave", kKey, std::nullopt, "api.search.brave.com"},
      {"search-tavily", kKey, std::nullopt, "api.tavily.com"},
      {"search-google", kKey, "https://ignored.example", "www.googleapis.com"},
      {"openai-compatible", "\xE2\x80\x83" + kKey, "http://LOCALHOST:8080/v1/chat", "localhost"},
      {"openai-compatible", kKey, "https://Models.Example.COM:8443/v1", "models.example.com"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(secret_set(store, c.provider, c.key, c.base_url).ok()) << c.provider;
    // Comparing with a record built from the bare key proves that the padding was trimmed before
    // saving.
    EXPECT_EQ(stored(c.provider), write_stored_credential({kKey, c.host})) << c.provider;
    // The host is kept beside the secret as well as inside it, which lets status answer without
    // opening the secret.
    EXPECT_EQ(store.host(kService, "provider:" + std::string(c.provider)), c.host) << c.provider;
    auto status = secret_status(store, c.provider);
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status.value(), std::optional<std::string>(c.host));
  }
}

TEST_F(Vault, SizeLimits) {
  // A 4096-byte key passes the key check, but its record does not fit the store.
  auto r = secret_set(store, "openai", std::string(4096, 'k'), std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().message.starts_with("System keyring error: ")) << r.error().message;
  EXPECT_FALSE(stored("openai"));
  // The oversized record is turned away before any call is logged by the store, although the
  // message has the keyring prefix.
  EXPECT_TRUE(store.calls().empty());

  // Largest key that fits: the record is at most 1280 UTF-16 units.
  const std::size_t frame = write_stored_credential({"", "api.openai.com"}).size();
  EXPECT_TRUE(secret_set(store, "openai", std::string(1280 - frame, 'k'), std::nullopt).ok());
  EXPECT_FALSE(secret_set(store, "openai", std::string(1281 - frame, 'k'), std::nullopt).ok());
  // UTF-16 units, not bytes: 1000 euro signs (3000 bytes) fit, 640 four-byte characters do not.
  std::string euros;
  // Each sign is one UTF-16 unit, so the record is 1000 units plus a frame of 37, well under the
  // limit.
  for (int i = 0; i < 1000; ++i) euros += "\xE2\x82\xAC";
  EXPECT_TRUE(secret_set(store, "anthropic", euros, std::nullopt).ok());
  std::string wide;
  // Each character is a surrogate pair, so the key alone fills 1280 units and the frame pushes the
  // record over. At 2560 bytes it still passes the key check, so the refusal comes from the
  // record's size.
  for (int i = 0; i < 640; ++i) wide += "\xF0\x9F\x94\x91";
  EXPECT_FALSE(secret_set(store, "gemini", wide, std::nullopt).ok());

  std::string long_id(513, 'p');
  auto entry = credential_entry(long_id);
  ASSERT_FALSE(entry.ok());
  // An over-long id is reported as its own error, not as a keyring failure, and status passes the
  // same message on.
  EXPECT_EQ(entry.error().message.find("System keyring error"), std::string::npos);
  EXPECT_TRUE(credential_entry(std::string(513 - 9, 'p')).ok());  // "provider:" + id is 513
  auto status = secret_status(store, long_id);
  EXPECT_EQ(status.error().message, entry.error().message);
}

TEST_F(Vault, StatusAndDelete) {
  // Nothing stored is a successful empty answer, even for an id that saving would refuse as
  // unknown.
  EXPECT_EQ(secret_status(store, "openai").value(), std::nullopt);
  EXPECT_EQ(secret_status(store, "no-such-provider").value(), std::nullopt);
  EXPECT_TRUE(secret_delete(store, "openai").ok());  // nothing stored is no error
  ASSERT_TRUE(secret_set(store, "openai", kKey, std::nullopt).ok());
  EXPECT_TRUE(secret_delete(store, "openai").ok());
  EXPECT_FALSE(stored("openai"));
  EXPECT_EQ(secret_status(store, "openai").value(), std::nullopt);
}

// Saving and deleting must not depend on parsing the old record, or a damaged entry could never be
// replaced or removed.
TEST_F(Vault, UnreadableRecordUntilSavedOrDeleted) {
  store.put(kService, "provider:openai", "hand-edited " + kKey);
  EXPECT_EQ(read_stored_credential(store, "openai").error().message, "Stored credential is unreadable");
  EXPECT_EQ(secret_status(store, "openai").error().message, "Stored credential is unreadable");
  ASSERT_TRUE(secret_set(store, "openai", kKey, std::nullopt).ok());
  EXPECT_EQ(secret_status(store, "openai").value(), "api.openai.com");
  store.put(kService, "provider:openai", "{");
  EXPECT_TRUE(secret_delete(store, "openai").ok());
  EXPECT_EQ(secret_status(store, "openai").value(), std::nullopt);
}

TEST_F(Vault, StoreFailuresKeepTheirDescription) {
  ASSERT_TRUE(secret_set(store, "openai", kKey, std::nullopt).ok());
  store.fail_write = "the keyring is locked";
  store.fail_read = "no Secret Service";
  store.fail_remove = "access denied";
  // The new key is well formed, so the call gets past the key check and reaches the failing write.
  EXPECT_EQ(secret_set(store, "openai", "sk-new-key-000000", std::nullopt).error().message,
            "System keyring error: the keyring is locked");
  EXPECT_EQ(secret_status(store, "openai").error().message, "System keyring error: no Secret Service");
  EXPECT_EQ(read_stored_credential(store, "openai").error().message, "System keyring error: no Secret Service");
  EXPECT_EQ(secret_delete(store, "openai").error().message, "System keyring error: access denied");
  // Neither the failed save nor the failed delete may change the earlier record.
  EXPECT_EQ(stored("openai"), write_stored_credential({kKey, "api.openai.com"}));
}

// The record's own host, "elsewhere.example", is in none of the expected answers, which shows that
// the secret was not read. Status uses the host kept beside the entry, then the provider's fixed
// host, and otherwise an empty string, meaning that an entry exists but its host is unknown.
TEST_F(Vault, StatusOfALockedKeyringNeverAsksToUnlock) {
  struct Case {
    const char* provider;
    std::optional<std::string> kept_host;  // none: an entry saved before the host was kept beside it
    const char* status;
  } cases[] = {
      {"openai-compatible", "models.example.com", "models.example.com"},
      {"openai", std::nullopt, "api.openai.com"},
      {"openai-compatible", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    store.put(kService, std::string("provider:") + c.provider, write_stored_credential({kKey, "elsewhere.example"}),
              c.kept_host);
    store.lock(false);
    auto status = secret_status(store, c.provider);
    ASSERT_TRUE(status.ok()) << c.provider << ": " << status.error().message;
    EXPECT_EQ(status.value(), std::optional<std::string>(c.status)) << c.provider;
  }
  // Still locked: a missing entry gives no value, which differs from the empty string above.
  EXPECT_EQ(secret_status(store, "anthropic").value(), std::nullopt);
  for (const auto& call : store.calls()) EXPECT_NE(call, "unlock");
}

TEST_F(Vault, ADismissedUnlockIsSaidInASentenceOfWhatDidNotHappen) {
  ASSERT_TRUE(secret_set(store, "openai", kKey, std::nullopt).ok());
  // With false the request to unlock is turned down; with true, further down, it is granted.
  store.lock(false);
  struct Case {
    const char* call;
    std::function<Error()> run;
    const char* says;
  } cases[] = {
      {"read", [&] { return read_stored_credential(store, "openai").error(); }, platform::kKeyringLocked},
      {"save", [&] { return secret_set(store, "openai", "sk-other-0123456789", std::nullopt).error(); },
       "The system keyring is locked, so the key was not saved. Unlock the keyring when asked, then try again."},
      {"delete", [&] { return secret_delete(store, "openai").error(); },
       "The system keyring is locked, so the saved key was not removed. Unlock the keyring when asked, then try again."},
  };
  for (const auto& c : cases) {
    const Error e = c.run();
    EXPECT_EQ(e.message, c.says) << c.call;
    // The status lets callers recognise a locked keyring without comparing the wording, which
    // differs by operation.
    EXPECT_EQ(e.status, platform::kLockedStatus) << c.call;
  }
  EXPECT_EQ(stored("openai"), write_stored_credential({kKey, "api.openai.com"}));
  // Unlocked when asked: the key reads, with one prompt.
  store.lock(true);
  auto record = read_stored_credential(store, "openai");
  ASSERT_TRUE(record.ok()) << record.error().message;
  EXPECT_EQ(record.value()->key, kKey);
  EXPECT_TRUE(read_stored_credential(store, "openai").ok());
  const auto calls = store.calls();
  // The three dismissed calls asked once each and the first read after lock(true) asked once more,
  // which makes four. The second read adds none, because the keyring stays unlocked.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "unlock"), 4);
}

}  // namespace
}  // namespace mavo::net
