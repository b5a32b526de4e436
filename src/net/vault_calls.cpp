#include "net/vault_calls.h"

#include <map>
#include <mutex>
#include <vector>

#include "core/log.h"
#include "net/vault.h"
#include "platform/wording.h"
#include "shell/guarded.h"

namespace mavo::net {
namespace {

Error busy() { return fail(platform::wording::kKeyStoreBusy, 503); }

CallResult status_reply(platform::CredentialStore& store, const std::string& provider) {
  auto host = secret_status(store, provider);
  if (!host) return host.error();
  return Reply(host.value() ? json(*host.value()) : json());
}

}  // namespace

struct VaultCalls::Lookups {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<std::vector<Respond>>> waiting;
};

VaultCalls::VaultCalls(Runtime& runtime, std::shared_ptr<platform::CredentialStore> store)
    : m_runtime(runtime), m_store(std::move(store)), m_lookups(std::make_shared<Lookups>()) {}

void VaultCalls::status(const std::string& provider, Respond respond) {
  std::shared_ptr<std::vector<Respond>> waiters;
  {
    std::lock_guard lock(m_lookups->mutex);
    if (auto it = m_lookups->waiting.find(provider); it != m_lookups->waiting.end()) {
      if (it->second->size() >= kMaxSharedStatus) return respond(busy());
      it->second->push_back(std::move(respond));
      return;
    }
    waiters = std::make_shared<std::vector<Respond>>();
    waiters->push_back(std::move(respond));
    m_lookups->waiting.emplace(provider, waiters);
  }
  auto work = [lookups = m_lookups, store = m_store, provider, waiters] {
    {
      // Started: later reads make a lookup of their own.
      std::lock_guard lock(lookups->mutex);
      if (auto it = lookups->waiting.find(provider); it != lookups->waiting.end() && it->second == waiters)
        lookups->waiting.erase(it);
    }
    const CallResult answer = guarded("vault", [&] { return status_reply(*store, provider); });
    for (const auto& waiter : *waiters) waiter(answer);
  };
  bool taken = false;
  try {
    taken = m_runtime.spawn_long(kVaultWork, std::move(work));
  } catch (const std::exception& e) {  // no thread to run it: the reads that joined it must hear too
    log_error("vault", e.what());
  }
  if (taken) return;
  std::vector<Respond> refused;
  {
    std::lock_guard lock(m_lookups->mutex);
    if (auto it = m_lookups->waiting.find(provider); it != m_lookups->waiting.end() && it->second == waiters)
      m_lookups->waiting.erase(it);
    refused.swap(*waiters);
  }
  for (const auto& waiter : refused) waiter(busy());
}

void VaultCalls::run(std::function<CallResult(platform::CredentialStore&)> body, Respond respond) {
  auto answer = std::make_shared<Respond>(std::move(respond));
  const bool taken = m_runtime.spawn_long(kVaultWork, [store = m_store, answer, body = std::move(body)] {
    (*answer)(guarded("vault", [&] { return body(*store); }));
  });
  if (!taken) (*answer)(busy());
}

}  // namespace mavo::net
