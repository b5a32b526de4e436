#include "net/vault_calls.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "core/log.h"
#include "platform/wording.h"
#include "shell/guarded.h"

namespace mavo::net {
namespace {

using Clock = std::chrono::steady_clock;
using platform::wording::kKeyStoreNotAnswering;
using platform::wording::kKeyStoreNotAnsweringStatus;

// While calls wait, they are looked at this often for their bound.
constexpr auto kTick = std::chrono::milliseconds(250);

Error busy() { return fail(platform::wording::kKeyStoreBusy, platform::kBusyStatus); }
Error not_answering(const char* says) { return fail(says, platform::kNotAnsweringStatus); }
bool timed_out(const Error& e) { return e.status == platform::kNotAnsweringStatus; }

CallResult status_reply(platform::CredentialStore& store, const std::string& provider) {
  auto host = secret_status(store, provider);
  if (!host) return host.error();
  return Reply(host.value() ? json(*host.value()) : json());
}

using Deliveries = std::vector<std::function<void()>>;

// The store as one call sees it: every call into it is given up once the
// vault has answered that call without it.
class GivenUpWith final : public platform::CredentialStore {
 public:
  GivenUpWith(platform::CredentialStore& store, std::stop_token stop) : m_store(store), m_stop(std::move(stop)) {}
  Result<void> write(const std::string& service, const std::string& user, const std::string& secret,
                     const std::string& host, std::stop_token) override {
    return m_store.write(service, user, secret, host, m_stop);
  }
  Result<std::optional<std::string>> read(const std::string& service, const std::string& user,
                                          std::stop_token) override {
    return m_store.read(service, user, m_stop);
  }
  Result<std::optional<platform::CredentialPeek>> peek(const std::string& service, const std::string& user,
                                                       std::stop_token) override {
    return m_store.peek(service, user, m_stop);
  }
  Result<bool> remove(const std::string& service, const std::string& user, std::stop_token) override {
    return m_store.remove(service, user, m_stop);
  }

 private:
  platform::CredentialStore& m_store;
  const std::stop_token m_stop;
};

// One call on its way to the keyring: behind a write of its provider (held),
// waiting for a thread (queued), on the keyring (running) or answered.
struct Call {
  enum class Kind { Status, Write, Key };
  enum class Stage { Held, Queued, Running, Done };
  Kind kind;
  std::string provider;
  const char* unanswered;  // what it is told when the keyring does not answer
  Stage stage = Stage::Held;
  Clock::time_point deadline{};
  std::vector<Respond> readers;                                // Status: every read sharing the lookup
  std::function<CallResult(platform::CredentialStore&)> body;  // Write
  Respond respond;                                             // Write
  std::function<void(StoredKey)> key;                          // Key
  std::stop_source given_up;                                   // answered while on the keyring

  Call(Kind k, std::string p, const char* says) : kind(k), provider(std::move(p)), unanswered(says) {}
  bool writes() const { return kind == Kind::Write; }
  // Answered without the keyring's word; with the state's mutex held, once.
  std::function<void()> refuse(const Error& error) {
    stage = Stage::Done;
    if (kind == Kind::Status)
      return [readers = std::move(readers), error] {
        for (const auto& reader : readers) reader(error);
      };
    if (kind == Kind::Write) return [respond = std::move(respond), error] { respond(error); };
    return [key = std::move(key), error] { key(error); };
  }
};

}  // namespace

struct VaultCalls::State : std::enable_shared_from_this<State> {
  struct Lane {
    bool writing = false;                     // a write of the provider was handed to a thread and has not ended
    std::deque<std::shared_ptr<Call>> held;   // the calls after it, in order
  };

  State(Runtime& r, std::shared_ptr<platform::CredentialStore> s, VaultLimits l)
      : runtime(r), store(std::move(s)), limits(l) {}

  Runtime& runtime;
  const std::shared_ptr<platform::CredentialStore> store;
  const VaultLimits limits;
  mutable std::mutex mutex;
  std::map<std::string, Lane> lanes;
  std::map<std::string, std::shared_ptr<Call>> lookups;  // status lookups not yet started
  std::deque<std::shared_ptr<Call>> bounded;             // calls whose bound still runs, oldest first
  std::optional<Clock::time_point> quiet_until;          // the keyring let a call time out: answered at once till then
  bool ticking = false;

  // The functions below run with the mutex held; what they answer goes to out.

  void arrive(const std::shared_ptr<Call>& call, Deliveries& out) {
    const auto now = Clock::now();
    if (quiet_until && now < *quiet_until) return out.push_back(call->refuse(not_answering(call->unanswered)));
    quiet_until.reset();
    Lane& lane = lanes[call->provider];
    if (lane.writing) {
      if (lane.held.size() >= kMaxBehindWrite) return out.push_back(call->refuse(busy()));
      lane.held.push_back(call);
    } else if (submit(call, out)) {
      lane.writing = call->writes();
    } else {
      if (lane.held.empty()) lanes.erase(call->provider);
      return;
    }
    call->deadline = now + limits.wait;
    bounded.push_back(call);
    tick_later();
  }

  // False when the vault could take no more: the call has been answered.
  bool submit(const std::shared_ptr<Call>& call, Deliveries& out) {
    call->stage = Call::Stage::Queued;
    const LongKind& kind = call->kind == Call::Kind::Status ? kVaultStatusWork : kVaultWork;
    bool taken = false;
    try {
      taken = runtime.spawn_long(kind, [self = shared_from_this(), call] { self->run(call); });
    } catch (const std::exception& e) {
      log_error("vault", e.what());
    }
    if (!taken) {
      forget_lookup(call);
      out.push_back(call->refuse(busy()));
    }
    return taken;
  }

  // The provider's write has ended, or will never run: what waited behind it goes on, up to its next write.
  void end_write(const std::string& provider, Deliveries& out) {
    auto it = lanes.find(provider);
    if (it == lanes.end()) return;
    Lane& lane = it->second;
    lane.writing = false;
    while (!lane.writing && !lane.held.empty()) {
      auto next = std::move(lane.held.front());
      lane.held.pop_front();
      if (submit(next, out)) lane.writing = next->writes();
    }
    if (!lane.writing) lanes.erase(it);
  }

  void forget_lookup(const std::shared_ptr<Call>& call) {
    if (auto it = lookups.find(call->provider); it != lookups.end() && it->second == call) lookups.erase(it);
  }

  // Answers a call that is past its bound. One that has not started never
  // will; one on the keyring (waiting at a prompt, say, which stays up for
  // the user) is given up, so that what it was told stays true.
  void drop(const std::shared_ptr<Call>& call, Deliveries& out) {
    forget_lookup(call);
    if (call->stage == Call::Stage::Running) {
      // Given up before it is answered: once told, the caller may go on at once.
      out.push_back([given_up = call->given_up]() mutable { given_up.request_stop(); });
      out.push_back(call->refuse(not_answering(call->unanswered)));
      return;
    }
    if (call->stage == Call::Stage::Held) {
      auto& held = lanes[call->provider].held;
      held.erase(std::find(held.begin(), held.end(), call));
    }
    const bool queued_write = call->stage == Call::Stage::Queued && call->writes();
    out.push_back(call->refuse(busy()));
    if (queued_write) end_write(call->provider, out);
  }

  void expire(Clock::time_point now, Deliveries& out) {
    while (!bounded.empty()) {
      const auto call = bounded.front();
      const bool done = call->stage == Call::Stage::Done;
      if (!done && call->deadline > now) break;
      bounded.pop_front();
      if (!done) drop(call, out);
    }
  }

  // The keyring let a call time out: every call waiting for it would too, each
  // after its own wait, so they are answered now, and new ones for a while.
  // A running write or key read may still end by itself (it may be at a
  // prompt the user is answering): it keeps its bound.
  void silence(Clock::time_point now, Deliveries& out) {
    quiet_until = now + limits.look_again;
    std::vector<std::string> writes_never_run;
    std::deque<std::shared_ptr<Call>> still_bounded;
    for (const auto& call : bounded) {
      if (call->stage == Call::Stage::Done) continue;
      if (call->stage == Call::Stage::Running && call->kind != Call::Kind::Status) {
        still_bounded.push_back(call);
        continue;
      }
      if (call->stage == Call::Stage::Queued && call->writes()) writes_never_run.push_back(call->provider);
      out.push_back(call->refuse(not_answering(call->unanswered)));
    }
    bounded = std::move(still_bounded);
    lookups.clear();
    for (auto it = lanes.begin(); it != lanes.end();) {
      it->second.held.clear();
      it = it->second.writing ? std::next(it) : lanes.erase(it);
    }
    for (const auto& provider : writes_never_run) end_write(provider, out);
  }

  void tick_later() {
    if (ticking || bounded.empty()) return;
    ticking = true;
    runtime.after(kTick, [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->tick();
    });
  }

  // The functions below take the mutex themselves.

  void tick() {
    Deliveries out;
    {
      std::lock_guard lock(mutex);
      ticking = false;
      expire(Clock::now(), out);
      tick_later();
    }
    for (const auto& answer : out) answer();
  }

  // On a vault thread.
  void run(const std::shared_ptr<Call>& call) {
    {
      std::lock_guard lock(mutex);
      if (call->stage == Call::Stage::Done) return;  // answered while it waited
      call->stage = Call::Stage::Running;
      forget_lookup(call);  // started: later reads make a lookup of their own
    }
    std::optional<CallResult> answer;
    std::optional<StoredKey> key;
    GivenUpWith bounded_store(*store, call->given_up.get_token());
    if (call->kind == Call::Kind::Status) {
      answer = guarded("vault", [&] { return status_reply(bounded_store, call->provider); });
    } else if (call->kind == Call::Kind::Write) {
      answer = guarded("vault", [&] { return call->body(bounded_store); });
    } else {
      key = StoredKey(fail(kInternalError));
      try {
        key = read_stored_credential(bounded_store, call->provider);
      } catch (const std::exception& e) {
        log_error("vault", e.what());
      }
    }
    const Error* failed = answer ? (answer->ok() ? nullptr : &answer->error()) : (key->ok() ? nullptr : &key->error());
    const bool silent = failed && timed_out(*failed);
    const bool given_up = failed && failed->status == platform::kStoppedStatus;  // the keyring said nothing
    Deliveries out;
    {
      std::lock_guard lock(mutex);
      if (silent) {
        silence(Clock::now(), out);
      } else if (!given_up) {
        quiet_until.reset();  // it answered
      }
      if (call->stage != Call::Stage::Done) {
        call->stage = Call::Stage::Done;
        if (call->kind == Call::Kind::Status) {
          out.push_back([readers = std::move(call->readers), answer = std::move(*answer)] {
            for (const auto& reader : readers) reader(answer);
          });
        } else if (call->kind == Call::Kind::Write) {
          out.push_back([respond = std::move(call->respond), answer = std::move(*answer)] { respond(answer); });
        } else {
          out.push_back([done = std::move(call->key), key = std::move(*key)] { done(key); });
        }
      }
      if (call->writes()) end_write(call->provider, out);
    }
    for (const auto& deliver : out) deliver();
  }
};

VaultCalls::VaultCalls(Runtime& runtime, std::shared_ptr<platform::CredentialStore> store, VaultLimits limits)
    : m_state(std::make_shared<State>(runtime, std::move(store), limits)) {}

std::size_t VaultCalls::waiting_behind_writes() const {
  std::lock_guard lock(m_state->mutex);
  std::size_t n = 0;
  for (const auto& [provider, lane] : m_state->lanes) n += lane.held.size();
  return n;
}

void VaultCalls::status(const std::string& provider, Respond respond) {
  Deliveries out;
  {
    std::lock_guard lock(m_state->mutex);
    auto& lookups = m_state->lookups;
    if (auto it = lookups.find(provider); it != lookups.end()) {
      if (it->second->readers.size() < kMaxSharedStatus) return it->second->readers.push_back(std::move(respond));
      out.push_back([respond = std::move(respond)] { respond(busy()); });
    } else {
      auto call = std::make_shared<Call>(Call::Kind::Status, provider, kKeyStoreNotAnsweringStatus);
      call->readers.push_back(std::move(respond));
      m_state->arrive(call, out);
      if (call->stage != Call::Stage::Done) lookups.emplace(provider, call);
    }
  }
  for (const auto& answer : out) answer();
}

void VaultCalls::write(const std::string& provider, VaultWrite what,
                       std::function<CallResult(platform::CredentialStore&)> body, Respond respond) {
  auto call = std::make_shared<Call>(Call::Kind::Write, provider,
                                     what == VaultWrite::Save ? platform::wording::kKeyStoreNotAnsweringNotSaved
                                                              : platform::wording::kKeyStoreNotAnsweringNotRemoved);
  call->body = std::move(body);
  call->respond = std::move(respond);
  Deliveries out;
  {
    std::lock_guard lock(m_state->mutex);
    m_state->lookups.erase(provider);  // reads from now on look again, after this write
    m_state->arrive(call, out);
  }
  for (const auto& answer : out) answer();
}

void VaultCalls::read_key(const std::string& provider, std::function<void(StoredKey)> done) {
  auto call = std::make_shared<Call>(Call::Kind::Key, provider, kKeyStoreNotAnswering);
  call->key = std::move(done);
  Deliveries out;
  {
    std::lock_guard lock(m_state->mutex);
    m_state->arrive(call, out);
  }
  for (const auto& answer : out) answer();
}

}  // namespace mavo::net
