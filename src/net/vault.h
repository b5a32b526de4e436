#pragma once
// The credential vault: one entry per provider, holding the key and the one
// host it may be sent to. Keys go in; only the bound host ever comes out to
// the pages.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/credential_store.h"

namespace mavo::net {

inline constexpr const char* kCredentialService = "app.mavo.companion";

struct StoredCredential {
  std::string key;
  std::string host;
};

// Compact JSON {"key":...,"host":...}.
std::string write_stored_credential(const StoredCredential& record);
// Either field order, other fields ignored, or a [key, host] pair; nothing else.
std::optional<StoredCredential> parse_stored_credential(std::string_view text);

struct CredentialEntry {
  std::string service;
  std::string user;  // "provider:<id>"
};
// Fails with the store layer's text when it cannot hold such a name.
Result<CredentialEntry> credential_entry(const std::string& provider);

// The fixed host a provider's key is bound to; none for the custom endpoint.
std::optional<std::string> fixed_bound_host(std::string_view provider);

// What the vault holds for a provider; no value: nothing stored.
using StoredKey = Result<std::optional<StoredCredential>>;

// Any thread. No value: nothing stored for the provider.
StoredKey read_stored_credential(platform::CredentialStore& store, const std::string& provider);

// The three vault commands. secret_status never asks the user to unlock the
// keyring: for a locked entry it answers the host kept beside the key, and an
// empty host when an entry written before that is locked (a key is stored,
// bound to a host not known until the keyring is unlocked).
Result<void> secret_set(platform::CredentialStore& store, const std::string& provider, const std::string& key,
                        const std::optional<std::string>& base_url);
Result<std::optional<std::string>> secret_status(platform::CredentialStore& store, const std::string& provider);
Result<void> secret_delete(platform::CredentialStore& store, const std::string& provider);

}  // namespace mavo::net
