#include "net/vault.h"

#include <array>

#include "core/json.h"
#include "net/policy.h"
#include "net/utf8.h"
#include "platform/wording.h"

namespace mavo::net {
namespace {

// What the system store can hold: the secret as UTF-16 within 2560 bytes, the
// user name within 513 characters.
constexpr std::size_t kMaxSecretUnits = 1280;
constexpr std::size_t kMaxUserUnits = 513;
constexpr std::size_t kMaxKeyBytes = 4096;

const char* const kNoKeyProvider = "This provider does not use an API key";
const char* const kBadKey = "That doesn't look like a valid API key";
const char* const kUnreadable = "Stored credential is unreadable";

// A keyring the user left locked, or one that let the call time out, is said
// in a sentence of its own that tells what the call could not do (the
// store's own for a read).
struct Says {
  const char* locked = nullptr;
  const char* not_answering = nullptr;
};
Error store_error(const Error& e, Says says = {}) {
  if (e.status == platform::kLockedStatus) return says.locked ? fail(says.locked, e.status) : e;
  if (e.status == platform::kNotAnsweringStatus) return says.not_answering ? fail(says.not_answering, e.status) : e;
  // Already a sentence for the user: the keyring busy with the entry, or a call given up.
  if (e.status == platform::kBusyStatus || e.status == platform::kStoppedStatus) return e;
  return fail(platform::wording::kKeyStoreError + e.message, e.status);
}

bool key_looks_valid(std::string_view key) {
  if (key.empty() || key.size() > kMaxKeyBytes) return false;
  std::size_t pos = 0;
  char32_t c;
  while (pos < key.size()) {
    if (!utf8::next(key, pos, c)) return false;
    if (c <= 0x20 || (c >= 0x7F && c <= 0x9F) || utf8::is_white_space(c)) return false;
  }
  return true;
}

}  // namespace

std::string write_stored_credential(const StoredCredential& record) {
  nlohmann::ordered_json j;
  j["key"] = record.key;
  j["host"] = record.host;
  return j.dump();
}

std::optional<StoredCredential> parse_stored_credential(std::string_view text) {
  // The parser keeps the last of repeated names, so count the top-level ones here.
  int keys = 0, hosts = 0;
  json::parser_callback_t count = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::key && depth == 1 && parsed.is_string()) {
      if (parsed == "key") ++keys;
      if (parsed == "host") ++hosts;
    }
    return true;
  };
  json value = json::parse(text, count, false);
  if (value.is_discarded()) return std::nullopt;
  if (value.is_array()) {
    if (value.size() != 2 || !value[0].is_string() || !value[1].is_string()) return std::nullopt;
    return StoredCredential{value[0].get<std::string>(), value[1].get<std::string>()};
  }
  if (!value.is_object() || keys != 1 || hosts != 1) return std::nullopt;
  if (!value["key"].is_string() || !value["host"].is_string()) return std::nullopt;
  return StoredCredential{value["key"].get<std::string>(), value["host"].get<std::string>()};
}

Result<CredentialEntry> credential_entry(const std::string& provider) {
  CredentialEntry entry{kCredentialService, "provider:" + provider};
  if (utf8::utf16_length(entry.user) > kMaxUserUnits) return fail("The provider id is too long for the credential store.", 400);
  return entry;
}

std::optional<std::string> fixed_bound_host(std::string_view provider) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> table{{
      {"openai", "api.openai.com"},
      {"anthropic", "api.anthropic.com"},
      {"gemini", "generativelanguage.googleapis.com"},
      {"search-brave", "api.search.brave.com"},
      {"search-tavily", "api.tavily.com"},
      {"search-google", "www.googleapis.com"},
  }};
  for (const auto& [id, host] : table)
    if (id == provider) return std::string(host);
  return std::nullopt;
}

Result<std::optional<StoredCredential>> read_stored_credential(platform::CredentialStore& store, const std::string& provider) {
  auto entry = credential_entry(provider);
  if (!entry) return entry.error();
  auto secret = store.read(entry->service, entry->user);
  if (!secret) return store_error(secret.error());
  if (!secret.value()) return std::optional<StoredCredential>();
  auto record = parse_stored_credential(*secret.value());
  if (!record) return fail(kUnreadable);
  return std::optional<StoredCredential>(std::move(*record));
}

Result<void> secret_set(platform::CredentialStore& store, const std::string& provider, const std::string& key,
                        const std::optional<std::string>& base_url) {
  if (!auth_header_for(provider)) return fail(kNoKeyProvider, 400);
  StoredCredential record{utf8::trim_white_space(key), {}};
  if (!key_looks_valid(record.key)) return fail(kBadKey, 400);
  if (auto host = fixed_bound_host(provider)) {
    record.host = *host;
  } else {
    auto endpoint = validate_endpoint_url(base_url.value_or(""));
    if (!endpoint) return endpoint.error();
    record.host = endpoint->host;
  }
  auto entry = credential_entry(provider);
  if (!entry) return entry.error();
  const std::string secret = write_stored_credential(record);
  if (utf8::utf16_length(secret) > kMaxSecretUnits) return store_error(fail("The key is too long to be stored."));
  if (auto written = store.write(entry->service, entry->user, secret, record.host); !written)
    return store_error(written.error(),
                       {platform::kKeyringLockedNotSaved, platform::wording::kKeyStoreNotAnsweringNotSaved});
  return {};
}

Result<std::optional<std::string>> secret_status(platform::CredentialStore& store, const std::string& provider) {
  auto entry = credential_entry(provider);
  if (!entry) return entry.error();
  // Asking never unlocks the keyring: a locked entry is told by the host kept beside it.
  auto peeked = store.peek(entry->service, entry->user);
  if (!peeked) return store_error(peeked.error(), {nullptr, platform::wording::kKeyStoreNotAnsweringStatus});
  if (!peeked.value()) return std::optional<std::string>();
  const platform::CredentialPeek& peek = *peeked.value();
  if (peek.secret) {
    auto record = parse_stored_credential(*peek.secret);
    if (!record) return fail(kUnreadable);
    return std::optional<std::string>(record->host);
  }
  if (peek.host) return peek.host;
  // Locked, and written before the host was kept beside the key: a fixed
  // provider's key can only be bound to its one host; for the custom endpoint
  // the host is known once the keyring is unlocked.
  return std::optional<std::string>(fixed_bound_host(provider).value_or(""));
}

Result<void> secret_delete(platform::CredentialStore& store, const std::string& provider) {
  auto entry = credential_entry(provider);
  if (!entry) return entry.error();
  if (auto removed = store.remove(entry->service, entry->user); !removed)
    return store_error(removed.error(),
                       {platform::kKeyringLockedNotRemoved, platform::wording::kKeyStoreNotAnsweringNotRemoved});
  return {};
}

}  // namespace mavo::net
