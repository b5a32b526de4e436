// The credential store on the Secret Service (gnome-keyring, KWallet): one
// item per (service, user) pair, in the default collection, with the bound
// host as a plain attribute so that it can be told without unlocking.
//
// Searches never unlock. Only reading, writing and removing ask the user to
// unlock, one prompt at a time: callers that waited while a prompt was
// dismissed take that answer instead of raising a prompt of their own. An
// item that goes while a call uses it (a delete racing the call) is looked
// for again. A call its caller gives up on ends at once, whether it waits for
// the prompt of another call, shows its own, or waits on the service; an
// unlock prompt it raised stays up for the user (see Unlock).
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>

#include "core/log.h"
#include "platform/credential_store.h"
#include "platform/wording.h"
#include "platform/linux/gobject_ptr.h"

namespace mavo::platform {
namespace {

using gtk::GErrorPtr;
using gtk::GObjectPtr;

// An unlock prompt nobody answers (a session without a prompter shows none)
// must not hold every later key read behind it for good.
constexpr auto kPromptLimit = std::chrono::minutes(3);

const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema v{};
    v.name = "app.mavo.companion";
    v.flags = SECRET_SCHEMA_NONE;
    v.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    v.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    v.attributes[2] = {"host", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return v;
  }();
  return &s;
}

using AttributesPtr = gtk::OwnedPtr<GHashTable, g_hash_table_unref>;
using SecretValuePtr = gtk::OwnedPtr<SecretValue, secret_value_unref>;
// A list whose items are owned elsewhere.
using BorrowedList = gtk::OwnedPtr<GList, g_list_free>;

// The items a search found, each owned.
class Items {
 public:
  explicit Items(GList* list = nullptr) : m_list(list) {}
  ~Items() { g_list_free_full(m_list, g_object_unref); }
  Items(Items&& o) noexcept : m_list(std::exchange(o.m_list, nullptr)) {}
  Items& operator=(Items&&) = delete;
  GList* list() const { return m_list; }
  bool empty() const { return m_list == nullptr; }
  // An unlocked item when there is one: it is read without a prompt.
  SecretItem* best() const {
    for (GList* l = m_list; l; l = l->next)
      if (!secret_item_get_locked(SECRET_ITEM(l->data))) return SECRET_ITEM(l->data);
    return m_list ? SECRET_ITEM(m_list->data) : nullptr;
  }

 private:
  GList* m_list;
};

// An item that a search found and that was deleted before it was used (a
// delete or a replacing save raced this call). Only inside this file: the
// store is then looked at again, and after the last look the keyring is
// busy with the entry (kBusyStatus).
constexpr int kGoneStatus = 410;
// How often a call looks again at items that went while it used them.
constexpr int kLooks = 3;

// The service did not answer within the bus's reply limit (25 s), or the bus
// said it would not.
bool timed_out(const GError* e) {
  return g_error_matches(e, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
         g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
         g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
         g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT);
}

// The service (and its library, for an item it cannot look at) answers for
// an object that is no more as the bus does for a path with nothing behind
// it: "unknown method".
bool gone(const GError* e) {
  return g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
         g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
         g_error_matches(e, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT);
}

bool gone(const Error& e) { return e.status == kGoneStatus; }

Error stopped() { return fail(wording::kKeyStoreNotAnswering, kStoppedStatus); }

// The error as the store answers it: kGoneStatus for an item that went,
// which only this file sees.
Error store_error(const GErrorPtr& error, const char* what) {
  std::string detail = error && error->message ? error->message : "the Secret Service did not answer";
  log_error("SecretServiceStore", std::string(what) + ": " + detail);
  // Only a call given up is cancelled.
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return stopped();
  // The vault stops asking a service that lets calls time out, for a while.
  if (timed_out(error.get())) return fail(wording::kKeyStoreNotAnswering, kNotAnsweringStatus);
  return fail(detail, gone(error.get()) ? kGoneStatus : 500);
}

// Items of the entry went each time they were looked at.
Error kept_changing(const char* what) {
  log_error("SecretServiceStore", std::string(what) + ": the entry's items went each time they were looked at");
  return fail(wording::kKeyStoreBusy, kBusyStatus);
}

Error locked() { return fail(kKeyringLocked, kLockedStatus); }

// A cancellable that the call's stop cancels: every wait of the call on the
// service ends with it.
class CallCancel {
 public:
  explicit CallCancel(std::stop_token stop)
      : m_cancellable(g_cancellable_new()), m_on_stop(stop, [c = m_cancellable.get()] { g_cancellable_cancel(c); }) {}
  GCancellable* get() const { return m_cancellable.get(); }

 private:
  GObjectPtr<GCancellable> m_cancellable;
  std::stop_callback<std::function<void()>> m_on_stop;  // after the cancellable: gone before it
};

using Clock = std::chrono::steady_clock;

// One unlock asked of the service. It is never cancelled: gnome-keyring 42
// aborts when a client dismisses an unlock prompt it is showing
// (perform_next_unlock asserts), and the keyring is then gone for the session.
// So it runs on a thread of its own; the call that asked may stop waiting for
// it, the prompt stays up for the user, and what the user's answer unlocks
// serves the calls that come after. Fields under Prompts::mutex.
struct Unlock {
  Clock::time_point limit;  // after this, the prompt no longer holds later calls back
  bool done = false;
  bool refused = false;  // dismissed: nothing was unlocked
  std::optional<Error> error;
};

// The one prompt the store shows at a time, and how the last one was
// answered; shared with the unlock threads, which may outlive the store.
struct Prompts {
  std::mutex mutex;
  std::condition_variable_any changed;  // an unlock ended, or was let go at its limit
  std::shared_ptr<Unlock> up;           // the unlock whose prompt is up
  std::uint64_t answers = 0;            // prompts answered (or let go) so far
  bool last_refused = false;

  // With the mutex held: the prompt up ended, or nobody waits for it any more.
  void take_down(const std::shared_ptr<Unlock>& unlock, bool refused) {
    if (up != unlock) return;
    up.reset();
    ++answers;
    last_refused = refused;
    changed.notify_all();
  }
};

// On the unlock's own thread: asks the service, without a way to cancel, and
// records the answer.
void run_unlock(std::shared_ptr<Prompts> prompts, std::shared_ptr<Unlock> unlock, GObjectPtr<SecretService> svc,
                GList* objects) {
  GError* raw = nullptr;
  GList* opened = nullptr;
  const gint unlocked = secret_service_unlock_sync(svc.get(), objects, nullptr, &opened, &raw);
  g_list_free_full(opened, g_object_unref);
  g_list_free_full(objects, g_object_unref);
  GErrorPtr error(raw);
  // A dismissed prompt is no error to libsecret: it unlocks nothing.
  const bool refused = !error && unlocked <= 0;
  std::optional<Error> failed;
  if (error) failed = store_error(error, "unlock");
  std::lock_guard lock(prompts->mutex);
  unlock->done = true;
  unlock->refused = refused;
  unlock->error = std::move(failed);
  prompts->take_down(unlock, refused);
  prompts->changed.notify_all();
}

class SecretServiceStore final : public CredentialStore {
 public:
  Result<void> write(const std::string& service, const std::string& user, const std::string& secret,
                     const std::string& host, std::stop_token stop) override {
    CallCancel cancel(stop);
    auto svc = connect(cancel.get());
    if (!svc) return svc.error();
    GError* raw = nullptr;
    GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        svc->get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancel.get(), &raw));
    GErrorPtr error(raw);
    if (error) return outward(store_error(error, "default collection"));
    if (!collection) return fail("the keyring has no default collection to keep keys in");
    if (secret_collection_get_locked(collection.get())) {
      BorrowedList objects(g_list_append(nullptr, collection.get()));
      if (auto opened = unlock(svc->get(), objects.get(), stop); !opened) return opened;
    }
    if (stop.stop_requested()) return stopped();
    AttributesPtr attributes(secret_attributes_build(schema(), "service", service.c_str(), "account", user.c_str(),
                                                     "host", host.c_str(), nullptr));
    SecretValuePtr value(secret_value_new(secret.c_str(), -1, "text/plain"));
    const std::string label = "Mavo (" + user + ")";
    GObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), schema(), attributes.get(), label.c_str(),
                                                        value.get(), SECRET_ITEM_CREATE_REPLACE, cancel.get(), &raw));
    error.reset(raw);
    if (!item || error) return outward(store_error(error, "create item"));
    // An earlier save bound to another host, or one made before the host was
    // kept beside the key, is an item of its own: one entry stays.
    auto found = search(svc->get(), service, user, cancel.get());
    if (!found) return {};
    const char* kept = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item.get()));
    for (GList* l = found->list(); l; l = l->next) {
      if (g_strcmp0(g_dbus_proxy_get_object_path(G_DBUS_PROXY(l->data)), kept) == 0) continue;
      if (!secret_item_delete_sync(SECRET_ITEM(l->data), cancel.get(), &raw)) {
        GErrorPtr stale(raw);
        if (!gone(stale.get())) store_error(stale, "remove an earlier entry");
      }
    }
    return {};
  }

  Result<std::optional<std::string>> read(const std::string& service, const std::string& user,
                                          std::stop_token stop) override {
    CallCancel cancel(stop);
    auto svc = connect(cancel.get());
    if (!svc) return svc.error();
    return on_best_item<std::optional<std::string>>(
        svc->get(), service, user, cancel.get(), [&](SecretItem* item) -> Result<std::optional<std::string>> {
          if (!item) return std::optional<std::string>();
          if (secret_item_get_locked(item)) {
            BorrowedList objects(g_list_append(nullptr, item));
            if (auto opened = unlock(svc->get(), objects.get(), stop); !opened) return opened.error();
          }
          return load(item, cancel.get());
        });
  }

  Result<std::optional<CredentialPeek>> peek(const std::string& service, const std::string& user,
                                             std::stop_token stop) override {
    CallCancel cancel(stop);
    auto svc = connect(cancel.get());
    if (!svc) return svc.error();
    return on_best_item<std::optional<CredentialPeek>>(
        svc->get(), service, user, cancel.get(), [&](SecretItem* item) -> Result<std::optional<CredentialPeek>> {
          if (!item) return std::optional<CredentialPeek>();
          CredentialPeek peek;
          AttributesPtr attributes(secret_item_get_attributes(item));
          if (auto* host = attributes ? static_cast<const char*>(g_hash_table_lookup(attributes.get(), "host")) : nullptr)
            peek.host = host;
          if (!secret_item_get_locked(item)) {
            auto secret = load(item, cancel.get());
            if (!secret) return secret.error();
            peek.secret = std::move(secret.value());
          }
          return std::optional<CredentialPeek>(std::move(peek));
        });
  }

  Result<bool> remove(const std::string& service, const std::string& user, std::stop_token stop) override {
    CallCancel cancel(stop);
    auto svc = connect(cancel.get());
    if (!svc) return svc.error();
    for (int look = 1;; ++look) {
      auto found = search(svc->get(), service, user, cancel.get());
      if (!found) return found.error();
      if (found->empty()) return look > 1;  // what an earlier look found went meanwhile
      BorrowedList closed;
      for (GList* l = found->list(); l; l = l->next)
        if (secret_item_get_locked(SECRET_ITEM(l->data))) closed.reset(g_list_append(closed.release(), l->data));
      if (closed) {
        if (auto opened = unlock(svc->get(), closed.get(), stop); !opened) return opened.error();
      }
      bool raced = false;  // an item went before it was deleted: the next look tells
      for (GList* l = found->list(); l; l = l->next) {
        GError* raw = nullptr;
        if (!secret_item_delete_sync(SECRET_ITEM(l->data), cancel.get(), &raw)) {
          GErrorPtr error(raw);
          if (!gone(error.get())) return outward(store_error(error, "delete item"));
          raced = true;
        }
      }
      if (!raced) return true;
      if (look == kLooks) return kept_changing("delete item");
    }
  }

 private:
  // An error as it leaves the store: an item that went is the store's own
  // description there, where nothing looks again.
  static Error outward(Error e) {
    if (gone(e)) e.status = 500;
    return e;
  }

  static Result<GObjectPtr<SecretService>> connect(GCancellable* cancel) {
    GError* raw = nullptr;
    GObjectPtr<SecretService> svc(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancel, &raw));
    GErrorPtr error(raw);
    if (!svc) return outward(store_error(error, "connect"));
    return svc;
  }

  // Every item of the pair, locked or not; nothing is unlocked. An item
  // found that went before it could be looked at is looked for again.
  static Result<Items> search(SecretService* svc, const std::string& service, const std::string& user,
                              GCancellable* cancel) {
    AttributesPtr attributes(
        secret_attributes_build(schema(), "service", service.c_str(), "account", user.c_str(), nullptr));
    for (int look = 1;; ++look) {
      GError* raw = nullptr;
      Items items(secret_service_search_sync(svc, schema(), attributes.get(), SECRET_SEARCH_ALL, cancel, &raw));
      GErrorPtr error(raw);
      if (!error) return items;
      // What goes each time is no item that a delete raced: the service has nothing at that path.
      if (!gone(error.get()) || look == kLooks) return outward(store_error(error, "search"));
    }
  }

  // The pair's best item, handed to use; should use meet an item that went
  // meanwhile (kGoneStatus), the store is looked at again, a few times.
  template <typename T, typename Use>
  static Result<T> on_best_item(SecretService* svc, const std::string& service, const std::string& user,
                                GCancellable* cancel, Use use) {
    for (int look = 1;; ++look) {
      auto found = search(svc, service, user, cancel);
      if (!found) return found.error();
      Result<T> used = use(found->best());
      if (used || !gone(used.error())) return used;
      if (look == kLooks) return kept_changing("load secret");
    }
  }

  // An unlocked item's secret; no prompt.
  static Result<std::optional<std::string>> load(SecretItem* item, GCancellable* cancel) {
    GError* raw = nullptr;
    if (!secret_item_load_secret_sync(item, cancel, &raw)) {
      GErrorPtr error(raw);
      return store_error(error, "load secret");
    }
    SecretValuePtr value(secret_item_get_secret(item));
    if (!value) return std::optional<std::string>();
    const gchar* text = secret_value_get_text(value.get());
    if (!text) return fail("the stored secret is not text");
    return std::optional<std::string>(text);
  }

  // Asks the user to unlock objects, one prompt at a time. A call given up
  // stops waiting for the prompt of another, or for its own, which stays up.
  Result<void> unlock(SecretService* svc, GList* objects, std::stop_token stop) {
    Prompts& prompts = *m_prompts;
    std::unique_lock lock(prompts.mutex);
    const std::uint64_t ticket = prompts.answers;
    while (auto current = prompts.up) {
      // A prompt nobody answers (a session without a prompter shows none)
      // must not hold every later call behind it for good.
      if (Clock::now() >= current->limit) {
        log_error("SecretServiceStore", "the unlock prompt went unanswered");
        prompts.take_down(current, true);
        break;
      }
      prompts.changed.wait_until(lock, stop, current->limit, [&] { return prompts.up != current; });
      if (stop.stop_requested()) return stopped();
    }
    if (prompts.answers != ticket && prompts.last_refused) return locked();
    auto own = std::make_shared<Unlock>();
    own->limit = Clock::now() + kPromptLimit;
    prompts.up = own;
    // The thread's own references: it may outlive this call and the store.
    GList* held = g_list_copy_deep(
        objects, [](gconstpointer o, gpointer) { return g_object_ref(const_cast<gpointer>(o)); }, nullptr);
    try {
      GObjectPtr<SecretService> service(SECRET_SERVICE(g_object_ref(svc)));
      std::thread(run_unlock, m_prompts, own, std::move(service), held).detach();
    } catch (const std::system_error& e) {
      g_list_free_full(held, g_object_unref);
      prompts.up.reset();
      prompts.changed.notify_all();
      log_error("SecretServiceStore", std::string("unlock: ") + e.what());
      return fail("the unlock could not be started");
    }
    prompts.changed.wait_until(lock, stop, own->limit, [&] { return own->done; });
    if (!own->done) {
      // Given up: the prompt stays for the user, and this call changes nothing after it.
      if (stop.stop_requested()) return stopped();
      log_error("SecretServiceStore", "the unlock prompt went unanswered");
      prompts.take_down(own, true);
      return locked();
    }
    if (own->refused) {
      log_error("SecretServiceStore", "the unlock prompt was dismissed");
      return locked();
    }
    if (own->error) return *own->error;
    return {};
  }

  const std::shared_ptr<Prompts> m_prompts = std::make_shared<Prompts>();
};

}  // namespace

std::unique_ptr<CredentialStore> make_credential_store() { return std::make_unique<SecretServiceStore>(); }

}  // namespace mavo::platform
