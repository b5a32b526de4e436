#pragma once
// In-memory credential store for host tests: entries in a map, every call
// recorded, and scripted failures per operation.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/credential_store.h"

namespace mavo::platform::fake {

class FakeCredentialStore final : public CredentialStore {
 public:
  Result<void> write(const std::string& service, const std::string& user, const std::string& secret) override;
  Result<std::optional<std::string>> read(const std::string& service, const std::string& user) override;
  Result<bool> remove(const std::string& service, const std::string& user) override;

  // Test helpers; the fail_* texts are answered as the store's description.
  std::optional<std::string> secret(const std::string& service, const std::string& user) const;
  void put(const std::string& service, const std::string& user, const std::string& secret);
  std::vector<std::string> calls() const;  // "write|read|remove service user"

  std::optional<std::string> fail_write, fail_read, fail_remove;

 private:
  mutable std::mutex m_mutex;
  std::map<std::pair<std::string, std::string>, std::string> m_entries;
  std::vector<std::string> m_calls;
};

}  // namespace mavo::platform::fake
