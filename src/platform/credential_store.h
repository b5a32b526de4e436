#pragma once
// The system's store of secrets, one entry per (service, user) pair. Errors
// carry the store's own description of what failed, except a keyring the
// user did not unlock, which fails with kLockedStatus and a whole sentence,
// and a service that let the call time out (kNotAnsweringStatus).
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "core/result.h"

namespace mavo::platform {

// The status of the error a locked store answers with; its message is meant
// for the user as it is, and tells what a read could not do.
inline constexpr int kLockedStatus = 423;
inline constexpr const char* kKeyringLocked =
    "The system keyring is locked, so Mavo couldn't use the saved key. Unlock the keyring when asked, then try again.";
// The same for a write and a removal: what did not happen is said instead.
inline constexpr const char* kKeyringLockedNotSaved =
    "The system keyring is locked, so the key was not saved. Unlock the keyring when asked, then try again.";
inline constexpr const char* kKeyringLockedNotRemoved =
    "The system keyring is locked, so the saved key was not removed. Unlock the keyring when asked, then try again.";

// The status of the error a store answers with when the service let the call
// time out; its message is wording::kKeyStoreNotAnswering, meant for the user
// as it is.
inline constexpr int kNotAnsweringStatus = 504;

// The status of the error a store answers with when the keyring is busy
// with the entry (it kept changing while the call looked at it); its message
// is wording::kKeyStoreBusy, meant for the user as it is.
inline constexpr int kBusyStatus = 503;

// The status of a call its caller gave up on (stop requested) before it
// ended: it changed nothing after that, and its answer goes to nobody.
inline constexpr int kStoppedStatus = 499;

// What the store tells of an entry without asking the user anything.
struct CredentialPeek {
  std::optional<std::string> host;    // kept in the clear beside the secret; none on entries written without one
  std::optional<std::string> secret;  // none while the entry is locked
};

// Every call may be given up through stop: it then ends as soon as it can
// with kStoppedStatus, and changes nothing after that. An unlock prompt it
// waits on or shows stays up for the user; what the answer unlocks serves
// later calls.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Any thread; blocks, and may wait for the user to unlock the keyring.
  // Replaces every earlier entry of the pair; host is kept in the clear.
  virtual Result<void> write(const std::string& service, const std::string& user, const std::string& secret,
                             const std::string& host, std::stop_token stop = {}) = 0;
  // Any thread; blocks, and may wait for the user to unlock the keyring.
  // No value: the pair has no entry.
  virtual Result<std::optional<std::string>> read(const std::string& service, const std::string& user,
                                                  std::stop_token stop = {}) = 0;
  // Any thread; blocks, but never asks the user: a locked entry shows only
  // what is kept in the clear. No value: the pair has no entry.
  virtual Result<std::optional<CredentialPeek>> peek(const std::string& service, const std::string& user,
                                                     std::stop_token stop = {}) = 0;
  // Any thread; blocks, and may wait for an unlock. False: there was no entry to remove.
  virtual Result<bool> remove(const std::string& service, const std::string& user, std::stop_token stop = {}) = 0;
};

// The desktop session's store (the Secret Service on Linux); owned by the caller.
std::unique_ptr<CredentialStore> make_credential_store();

}  // namespace mavo::platform
