#pragma once
// In-memory credential store for host tests: entries in a map, every call
// recorded, scripted failures per operation, a keyring that can be locked
// (with the user's answer to the unlock prompt scripted), a gate that holds
// every call until the test lets it go, and calls that time out.
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "platform/credential_store.h"

namespace mavo::platform::fake {

class FakeCredentialStore final : public CredentialStore {
 public:
  Result<void> write(const std::string& service, const std::string& user, const std::string& secret,
                     const std::string& host, std::stop_token stop = {}) override;
  Result<std::optional<std::string>> read(const std::string& service, const std::string& user,
                                          std::stop_token stop = {}) override;
  Result<std::optional<CredentialPeek>> peek(const std::string& service, const std::string& user,
                                             std::stop_token stop = {}) override;
  Result<bool> remove(const std::string& service, const std::string& user, std::stop_token stop = {}) override;

  // Test helpers; the fail_* texts are answered as the store's description.
  std::optional<std::string> secret(const std::string& service, const std::string& user) const;
  std::optional<std::string> host(const std::string& service, const std::string& user) const;
  // An entry as an earlier version wrote it: no host kept beside it unless given.
  void put(const std::string& service, const std::string& user, const std::string& secret,
           std::optional<std::string> host = std::nullopt);
  std::vector<std::string> calls() const;  // "write|read|peek|remove service user", "unlock" for each prompt

  // Locked: peek shows no secret, and the other calls ask the user first,
  // who unlocks when unlock_accepted, else dismisses the prompt.
  void lock(bool accepted) {
    std::lock_guard lock(m_mutex);
    m_locked = true;
    m_unlock_accepted = accepted;
  }
  // Every call waits here until release() (or 30 seconds, so a test never
  // hangs); a call given up meanwhile ends there, recorded as "given up <call>".
  void hold();
  // From now on only writes and removes wait, until release(); held reads go on.
  void hold_writes();
  void release();
  // Lets that many calls through the gate, held ones first, each ending as
  // on a service that let it time out.
  void time_out(int calls);
  int waiting() const;

  std::optional<std::string> fail_write, fail_read, fail_remove;

 private:
  struct Entry {
    std::string secret;
    std::optional<std::string> host;
  };
  enum class Gate { Go, TimedOut, GivenUp };
  // With m_mutex held: waits at the gate, then records the call.
  Gate enter(std::unique_lock<std::mutex>& lock, std::stop_token stop, const std::string& call, bool writes = false);
  // The error a call that did not go through the gate ends with.
  static Error stopped(Gate gate);
  static Error timed_out();
  // With m_mutex held: the user's answer when the keyring is locked.
  std::optional<Error> unlock();

  mutable std::mutex m_mutex;
  std::condition_variable_any m_gate_cv;
  bool m_held = false;
  bool m_writes_held = false;
  int m_waiting = 0;
  int m_time_outs = 0;
  bool m_locked = false;
  bool m_unlock_accepted = false;
  std::map<std::pair<std::string, std::string>, Entry> m_entries;
  std::vector<std::string> m_calls;
};

}  // namespace mavo::platform::fake
