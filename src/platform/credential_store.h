#pragma once
// The system's store of secrets, one entry per (service, user) pair. Errors
// carry the store's own description of what failed.
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"

namespace mavo::platform {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Any thread; blocks until the store answers. Replaces an earlier secret of the pair.
  virtual Result<void> write(const std::string& service, const std::string& user, const std::string& secret) = 0;
  // Any thread; blocks. No value: the pair has no entry.
  virtual Result<std::optional<std::string>> read(const std::string& service, const std::string& user) = 0;
  // Any thread; blocks. False: there was no entry to remove.
  virtual Result<bool> remove(const std::string& service, const std::string& user) = 0;
};

// The desktop session's store (the Secret Service on Linux); owned by the caller.
std::unique_ptr<CredentialStore> make_credential_store();

}  // namespace mavo::platform
