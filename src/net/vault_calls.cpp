#include "net/vault_calls.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "core/log.h"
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

// Every call takes a ticket as it is queued. The vault's queue runs in ticket
// order, so once a call starts every older one has started too: waiting for
// the older writes of its provider to end never waits on work still queued.
struct VaultCalls::Order {
  std::mutex mutex;
  std::condition_variable ended;
  std::uint64_t next = 0;
  std::map<std::string, std::set<std::uint64_t>> writes;  // not yet ended, by provider
  std::map<std::string, std::shared_ptr<std::vector<Respond>>> lookups;  // status lookups not yet started

  std::size_t behind = 0;  // calls started that wait for an older write

  // With the mutex held through lock: until no write of provider older than ticket is left.
  void wait_behind(std::unique_lock<std::mutex>& lock, const std::string& provider, std::uint64_t ticket) {
    const auto clear = [&] {
      auto it = writes.find(provider);
      return it == writes.end() || *it->second.begin() >= ticket;  // a write holds its own ticket
    };
    if (clear()) return;
    ++behind;
    ended.wait(lock, clear);
    --behind;
  }
  // With the mutex held.
  void end_locked(const std::string& provider, std::uint64_t ticket) {
    auto it = writes.find(provider);
    if (it == writes.end()) return;
    it->second.erase(ticket);
    if (it->second.empty()) writes.erase(it);
    ended.notify_all();
  }
  void end(const std::string& provider, std::uint64_t ticket) {
    std::lock_guard lock(mutex);
    end_locked(provider, ticket);
  }
};

VaultCalls::VaultCalls(Runtime& runtime, std::shared_ptr<platform::CredentialStore> store)
    : m_runtime(runtime), m_store(std::move(store)), m_order(std::make_shared<Order>()) {}

bool VaultCalls::queue(const std::string& provider, bool writes, std::function<void()> work) {
  Order& order = *m_order;
  const std::uint64_t ticket = order.next++;
  if (writes) {
    order.writes[provider].insert(ticket);
    order.lookups.erase(provider);  // reads from now on look again, after this write
  }
  auto run = [order = m_order, provider, ticket, writes, work = std::move(work)] {
    struct End {
      Order& order;
      const std::string& provider;
      std::uint64_t ticket;
      bool writes;
      ~End() {
        if (writes) order.end(provider, ticket);
      }
    } end{*order, provider, ticket, writes};
    {
      std::unique_lock lock(order->mutex);
      order->wait_behind(lock, provider, ticket);
    }
    work();
  };
  bool taken = false;
  try {
    // Under the mutex, so that the queue's order is the tickets' order.
    taken = m_runtime.spawn_long(kVaultWork, std::move(run));
  } catch (const std::exception& e) {
    log_error("vault", e.what());
  }
  if (!taken && writes) order.end_locked(provider, ticket);
  return taken;
}

std::size_t VaultCalls::waiting_behind_writes() const {
  std::lock_guard lock(m_order->mutex);
  return m_order->behind;
}

void VaultCalls::status(const std::string& provider, Respond respond) {
  std::vector<Respond> refused;
  {
    std::lock_guard lock(m_order->mutex);
    auto& lookups = m_order->lookups;
    if (auto it = lookups.find(provider); it != lookups.end()) {
      if (it->second->size() >= kMaxSharedStatus) {
        refused.push_back(std::move(respond));
      } else {
        it->second->push_back(std::move(respond));
        return;
      }
    } else {
      auto waiters = std::make_shared<std::vector<Respond>>();
      waiters->push_back(std::move(respond));
      lookups.emplace(provider, waiters);
      auto work = [order = m_order, store = m_store, provider, waiters] {
        {
          // Started: later reads make a lookup of their own.
          std::lock_guard lock(order->mutex);
          if (auto it = order->lookups.find(provider); it != order->lookups.end() && it->second == waiters)
            order->lookups.erase(it);
        }
        const CallResult answer = guarded("vault", [&] { return status_reply(*store, provider); });
        for (const auto& waiter : *waiters) waiter(answer);
      };
      if (!queue(provider, false, std::move(work))) {
        // No room: the reads that would have joined it hear too.
        if (auto it = lookups.find(provider); it != lookups.end() && it->second == waiters) lookups.erase(it);
        refused.swap(*waiters);
      }
    }
  }
  for (const auto& waiter : refused) waiter(busy());
}

void VaultCalls::write(const std::string& provider, std::function<CallResult(platform::CredentialStore&)> body,
                       Respond respond) {
  auto answer = std::make_shared<Respond>(std::move(respond));
  bool taken = false;
  {
    std::lock_guard lock(m_order->mutex);
    taken = queue(provider, true, [store = m_store, answer, body = std::move(body)] {
      (*answer)(guarded("vault", [&] { return body(*store); }));
    });
  }
  if (!taken) (*answer)(busy());
}

void VaultCalls::read_key(const std::string& provider, std::function<void(StoredKey)> done) {
  auto answer = std::make_shared<std::function<void(StoredKey)>>(std::move(done));
  bool taken = false;
  {
    std::lock_guard lock(m_order->mutex);
    taken = queue(provider, false, [store = m_store, provider, answer] {
      StoredKey key = fail(kInternalError);
      try {
        key = read_stored_credential(*store, provider);
      } catch (const std::exception& e) {
        log_error("vault", e.what());
      }
      (*answer)(std::move(key));
    });
  }
  if (!taken) (*answer)(busy());
}

}  // namespace mavo::net
