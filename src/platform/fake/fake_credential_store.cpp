#include "platform/fake/fake_credential_store.h"

namespace mavo::platform::fake {

Result<void> FakeCredentialStore::write(const std::string& service, const std::string& user, const std::string& secret) {
  std::lock_guard lock(m_mutex);
  m_calls.push_back("write " + service + " " + user);
  if (fail_write) return fail(*fail_write);
  m_entries[{service, user}] = secret;
  return {};
}

Result<std::optional<std::string>> FakeCredentialStore::read(const std::string& service, const std::string& user) {
  std::lock_guard lock(m_mutex);
  m_calls.push_back("read " + service + " " + user);
  if (fail_read) return fail(*fail_read);
  auto it = m_entries.find({service, user});
  if (it == m_entries.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

Result<bool> FakeCredentialStore::remove(const std::string& service, const std::string& user) {
  std::lock_guard lock(m_mutex);
  m_calls.push_back("remove " + service + " " + user);
  if (fail_remove) return fail(*fail_remove);
  return m_entries.erase({service, user}) > 0;
}

std::optional<std::string> FakeCredentialStore::secret(const std::string& service, const std::string& user) const {
  std::lock_guard lock(m_mutex);
  auto it = m_entries.find({service, user});
  return it == m_entries.end() ? std::nullopt : std::optional(it->second);
}

void FakeCredentialStore::put(const std::string& service, const std::string& user, const std::string& secret) {
  std::lock_guard lock(m_mutex);
  m_entries[{service, user}] = secret;
}

std::vector<std::string> FakeCredentialStore::calls() const {
  std::lock_guard lock(m_mutex);
  return m_calls;
}

}  // namespace mavo::platform::fake
