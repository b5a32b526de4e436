/*
 * Keeps secrets in a map and answers the store calls from it, so that a test can script a keyring
 * that stalls, times out, fails or is locked. Write, read, peek and remove run the same course:
 * take m_mutex, pass enter(), look at the scripted failure, then at the entry and the lock. The
 * mutex is let go only while a call waits at the gate, so past it a call runs to its end with no
 * other in between. The test helpers never wait at the gate.
 */
#include "platform/fake/fake_credential_store.h"

#include <chrono>

#include "platform/wording.h"

namespace mavo::platform::fake {

FakeCredentialStore::Gate FakeCredentialStore::enter(std::unique_lock<std::mutex>& lock, std::stop_token stop,
                                                     const std::string& call, bool writes) {
  // Counted before the wait lets the mutex go, so a call that waiting() reports has already
  // reached the gate.
  ++m_waiting;
  // Ends on a stop, an open gate or after 30 seconds, when the call goes on as if let through. A
  // pending time-out lets calls past even while they are held.
  m_gate_cv.wait_for(lock, stop, std::chrono::seconds(30), [this, writes] {
    return m_time_outs > 0 || (!m_held && !(writes && m_writes_held));
  });
  --m_waiting;
  // Given up, even should the gate have opened meanwhile.
  if (stop.stop_requested()) {
    m_calls.push_back("given up " + call);
    return Gate::GivenUp;
  }
  m_calls.push_back(call);
  if (m_time_outs == 0) return Gate::Go;
  // Used up under the mutex, one per call: after time_out(2) on three held calls, two end here and
  // the third finds 0 and keeps waiting. A call given up uses none.
  --m_time_outs;
  return Gate::TimedOut;
}

Error FakeCredentialStore::timed_out() { return fail(wording::kKeyStoreNotAnswering, kNotAnsweringStatus); }

// For any gate but Go. Both errors carry the same sentence; only the status, 504 or 499, tells
// them apart.
Error FakeCredentialStore::stopped(Gate gate) {
  return gate == Gate::TimedOut ? timed_out() : fail(wording::kKeyStoreNotAnswering, kStoppedStatus);
}

std::optional<Error> FakeCredentialStore::unlock() {
  if (!m_locked) return std::nullopt;
  // Recorded before the answer, so a dismissed prompt counts too. An accepted one leaves the
  // keyring unlocked for later calls, until lock().
  m_calls.push_back("unlock");
  if (!m_unlock_accepted) return fail(kKeyringLocked, kLockedStatus);
  m_locked = false;
  return std::nullopt;
}

Result<void> FakeCredentialStore::write(const std::string& service, const std::string& user, const std::string& secret,
                                        const std::string& host, std::stop_token stop) {
  std::unique_lock lock(m_mutex);
  if (auto gate = enter(lock, stop, "write " + service + " " + user, true); gate != Gate::Go) return stopped(gate);
  // Comes before unlock(), so a scripted failure raises no prompt.
  if (fail_write) return fail(*fail_write);
  if (auto refused = unlock()) return *refused;
  m_entries[{service, user}] = Entry{secret, host};
  return {};
}

Result<std::optional<std::string>> FakeCredentialStore::read(const std::string& service, const std::string& user,
                                                             std::stop_token stop) {
  std::unique_lock lock(m_mutex);
  if (auto gate = enter(lock, stop, "read " + service + " " + user); gate != Gate::Go) return stopped(gate);
  if (fail_read) return fail(*fail_read);
  auto it = m_entries.find({service, user});
  // A missing entry is answered without a prompt even when locked, whereas write asks for a new
  // entry too.
  if (it == m_entries.end()) return std::optional<std::string>();
  if (auto refused = unlock()) return *refused;
  return std::optional<std::string>(it->second.secret);
}

Result<std::optional<CredentialPeek>> FakeCredentialStore::peek(const std::string& service, const std::string& user,
                                                                std::stop_token stop) {
  std::unique_lock lock(m_mutex);
  if (auto gate = enter(lock, stop, "peek " + service + " " + user); gate != Gate::Go) return stopped(gate);
  // The scripted read failure serves peek as well.
  if (fail_read) return fail(*fail_read);
  auto it = m_entries.find({service, user});
  if (it == m_entries.end()) return std::optional<CredentialPeek>();
  CredentialPeek peek{it->second.host, std::nullopt};
  if (!m_locked) peek.secret = it->second.secret;
  return std::optional<CredentialPeek>(std::move(peek));
}

Result<bool> FakeCredentialStore::remove(const std::string& service, const std::string& user, std::stop_token stop) {
  std::unique_lock lock(m_mutex);
  if (auto gate = enter(lock, stop, "remove " + service + " " + user, true); gate != Gate::Go) return stopped(gate);
  if (fail_remove) return fail(*fail_remove);
  auto it = m_entries.find({service, user});
  if (it == m_entries.end()) return false;
  if (auto refused = unlock()) return *refused;
  // Reached only once unlocked: a dismissed prompt leaves the entry in place.
  m_entries.erase(it);
  return true;
}

std::optional<std::string> FakeCredentialStore::secret(const std::string& service, const std::string& user) const {
  std::lock_guard lock(m_mutex);
  auto it = m_entries.find({service, user});
  return it == m_entries.end() ? std::nullopt : std::optional(it->second.secret);
}

std::optional<std::string> FakeCredentialStore::host(const std::string& service, const std::string& user) const {
  std::lock_guard lock(m_mutex);
  auto it = m_entries.find({service, user});
  return it == m_entries.end() ? std::nullopt : it->second.host;
}

void FakeCredentialStore::put(const std::string& service, const std::string& user, const std::string& secret,
                              std::optional<std::string> host) {
  std::lock_guard lock(m_mutex);
  m_entries[{service, user}] = Entry{secret, std::move(host)};
}

std::vector<std::string> FakeCredentialStore::calls() const {
  std::lock_guard lock(m_mutex);
  return m_calls;
}

void FakeCredentialStore::hold() {
  std::lock_guard lock(m_mutex);
  m_held = true;
}

void FakeCredentialStore::hold_writes() {
  {
    std::lock_guard lock(m_mutex);
    // Frees the held reads; held writes wake too, find m_writes_held and wait again.
    m_held = false;
    m_writes_held = true;
  }
  m_gate_cv.notify_all();
}

// Leaves m_time_outs alone, so time-outs not yet used up still end later calls.
void FakeCredentialStore::release() {
  {
    std::lock_guard lock(m_mutex);
    m_held = false;
    m_writes_held = false;
  }
  m_gate_cv.notify_all();
}

void FakeCredentialStore::time_out(int calls) {
  {
    std::lock_guard lock(m_mutex);
    m_time_outs += calls;
  }
  m_gate_cv.notify_all();
}

int FakeCredentialStore::waiting() const {
  std::lock_guard lock(m_mutex);
  return m_waiting;
}

}  // namespace mavo::platform::fake
