#pragma once
// The vault commands' calls into the keyring. A call may wait on an unlock
// prompt or on a Secret Service that never answers, so each runs as long work
// on the vault's own two threads, with a few more waiting behind them; the
// rest are answered at once that the keyring is busy. Status reads of one
// provider that wait together share one lookup.
//
// Calls of one provider keep the order they came in: a call never starts on
// the keyring before every write or delete of that provider that came before
// it has ended, so what a read answers is never older than a write it
// follows, although the two threads run calls side by side.
#include <functional>
#include <memory>
#include <string>

#include "net/vault.h"
#include "platform/credential_store.h"
#include "shell/call.h"
#include "shell/runtime.h"

namespace mavo::net {

inline constexpr LongKind kVaultWork{"vault", 2, 16};
// Calls that may share one status lookup; more are told the keyring is busy.
inline constexpr std::size_t kMaxSharedStatus = 64;

class VaultCalls {
 public:
  VaultCalls(Runtime& runtime, std::shared_ptr<platform::CredentialStore> store);

  // Any thread. secret_status of provider, answered through respond from a
  // vault thread, or at once when the keyring is busy. A lookup not yet
  // started is shared by later reads of the same provider, until a write or
  // delete of it comes in: reads after that make a lookup of their own.
  void status(const std::string& provider, Respond respond);
  // Any thread. A call that writes or deletes the provider's entry, answered
  // the same way.
  void write(const std::string& provider, std::function<CallResult(platform::CredentialStore&)> body, Respond respond);
  // Any thread. The stored credential of provider (it may ask the user to
  // unlock the keyring), handed to done on a vault thread, or at once with
  // the busy sentence when the keyring is busy.
  void read_key(const std::string& provider, std::function<void(StoredKey)> done);
  // Any thread. Calls taken by a vault thread that wait for an older write or
  // delete of their provider to end.
  std::size_t waiting_behind_writes() const;

 private:
  struct Order;  // tickets of the writes not yet ended, the status lookups not yet started
  // With Order's mutex held: queues work for provider behind the writes of it
  // that came before; false when the vault could take no more.
  bool queue(const std::string& provider, bool writes, std::function<void()> work);
  Runtime& m_runtime;
  std::shared_ptr<platform::CredentialStore> m_store;
  std::shared_ptr<Order> m_order;
};

}  // namespace mavo::net
