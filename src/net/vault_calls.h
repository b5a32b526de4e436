#pragma once
// The vault commands' calls into the keyring. A call may wait on an unlock
// prompt or on a Secret Service that never answers, so each runs as long work
// on the vault's own two threads, with a few more waiting behind them; the
// rest are answered at once that the keyring is busy. Status reads of one
// provider that wait together share one lookup.
#include <functional>
#include <memory>
#include <string>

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
  // started is shared by every later read of the same provider; one already
  // running is not, so a read never answers from before a write it follows.
  void status(const std::string& provider, Respond respond);
  // Any thread. Any other vault call, answered the same way.
  void run(std::function<CallResult(platform::CredentialStore&)> body, Respond respond);

 private:
  struct Lookups;  // the status lookups not yet started, by provider
  Runtime& m_runtime;
  std::shared_ptr<platform::CredentialStore> m_store;
  std::shared_ptr<Lookups> m_lookups;
};

}  // namespace mavo::net
