#pragma once
// The vault commands' calls into the keyring. A call may wait on an unlock
// prompt or on a Secret Service that never answers, so each runs as long work
// on a few threads of its own, with a few more waiting behind them; the rest
// are answered at once that the keyring is busy. Status reads never ask the
// user, so they have threads of their own: a prompt left open holds none of
// them. Status reads of one provider that wait together share one lookup.
//
// Calls of one provider keep the order they came in: a call never starts on
// the keyring before every write or delete of that provider that came before
// it has ended, so what a read answers is never older than a write it
// follows. Such a call waits in its provider's lane, holding no thread, so a
// write held at a prompt holds up its own provider only.
//
// Every call is bounded: one that has not been answered within
// VaultLimits::wait is answered then with its sentence, whether it still
// waits for its turn (it then never runs) or is on the keyring (it is given
// up there, so that it changes nothing after it was told it did not; an
// unlock prompt it raised stays up, as closing it ends gnome-keyring). Once the keyring let a call time out, what
// waits is answered at once, and so is every call for a while after, before
// the keyring is asked again.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "net/vault.h"
#include "platform/credential_store.h"
#include "shell/call.h"
#include "shell/runtime.h"

namespace mavo::net {

// Saves, deletes and key reads: these may wait on the user at a prompt.
inline constexpr LongKind kVaultWork{"vault", 2, 16};
// Status reads, which never ask the user.
inline constexpr LongKind kVaultStatusWork{"vault-status", 2, 16};
// Calls that may share one status lookup; more are told the keyring is busy.
inline constexpr std::size_t kMaxSharedStatus = 64;
// Calls of one provider that may wait for a write of it to end.
inline constexpr std::size_t kMaxBehindWrite = 16;

struct VaultLimits {
  // The longest a call waits for its turn on the keyring, and a status read
  // for its answer. The Secret Service's own reply limit is 25 s.
  std::chrono::milliseconds wait = std::chrono::seconds(30);
  // After the keyring let a call time out, calls are answered at once for
  // this long; the first call after it asks the keyring again.
  std::chrono::milliseconds look_again = std::chrono::seconds(15);
};

// What a write does, for the sentence that says what did not happen.
enum class VaultWrite { Save, Remove };

class VaultCalls {
 public:
  VaultCalls(Runtime& runtime, std::shared_ptr<platform::CredentialStore> store, VaultLimits limits = {});
  VaultCalls(const VaultCalls&) = delete;
  VaultCalls& operator=(const VaultCalls&) = delete;

  // Any thread. secret_status of provider, answered through respond from a
  // vault thread, or at once when the keyring is busy or not answering. A
  // lookup not yet started is shared by later reads of the same provider,
  // until a write or delete of it comes in: reads after that make a lookup
  // of their own.
  void status(const std::string& provider, Respond respond);
  // Any thread. A call that writes or deletes the provider's entry, answered
  // the same way.
  void write(const std::string& provider, VaultWrite what, std::function<CallResult(platform::CredentialStore&)> body,
             Respond respond);
  // Any thread. The stored credential of provider (it may ask the user to
  // unlock the keyring), handed to done on a vault thread, or at once with
  // the busy or not-answering sentence.
  void read_key(const std::string& provider, std::function<void(StoredKey)> done);
  // Any thread. Calls that wait for an older write or delete of their
  // provider to end.
  std::size_t waiting_behind_writes() const;

 private:
  struct State;  // the lanes, the shared lookups, the deadlines; held by the calls too
  std::shared_ptr<State> m_state;
};

}  // namespace mavo::net
