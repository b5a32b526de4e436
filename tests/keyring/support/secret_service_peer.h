#pragma once
// A Secret Service for the keyring store's tests, on the private session bus
// of the test program: it speaks the protocol the store's library speaks
// (plain sessions, searches, item properties, secrets, deletes, the default
// collection and its new items, unlock prompts) over the items a test puts
// in, and can lose an item in the middle of a call, as a delete racing it
// does, or stop answering at all. Its prompts stay up until the test answers
// them or the client dismisses one.
#include <gio/gio.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mavo::test {

class SecretServicePeer {
 public:
  // When items go, once.
  enum class Lose {
    Never,
    AfterSearch,    // the next search finds the pair's items, which are deleted as its answer goes out
    BeforeSecret,   // the next secret asked for is of an item deleted just before
    BeforeDelete,   // the next delete is of an item deleted just before
    EverySecret,    // every secret asked for is of an item replaced just before (until reset)
  };

  SecretServicePeer();  // owns org.freedesktop.secrets on the session bus
  ~SecretServicePeer();
  SecretServicePeer(const SecretServicePeer&) = delete;
  SecretServicePeer& operator=(const SecretServicePeer&) = delete;

  // An unlocked item with these attributes (the store's schema name is added).
  void put(std::map<std::string, std::string> attributes, const std::string& secret);
  void lose(Lose when);
  // From now on the collection and its items are locked: an unlock is asked
  // through a prompt, until the test answers it.
  void lock();
  // Prompts the client has shown (called Prompt on) and that have not ended.
  std::size_t prompts_up() const;
  // Ends every prompt shown: unlocked (the collection opens) or dismissed.
  void answer_prompts(bool unlock);
  // The secret of the pair's item, if there is one.
  std::optional<std::string> secret_of(const std::string& service, const std::string& account) const;
  // From now on no call is answered, until reset() or the peer goes.
  void stop_answering();
  // No items, nothing lost, every call answered; what was left unanswered fails.
  void reset();
  // The methods called so far, by name ("Prompt", "Dismiss", "CreateItem" among them).
  std::vector<std::string> calls() const;
  std::size_t items() const;

 private:
  struct Item {
    std::map<std::string, std::string> attributes;
    std::string secret;
  };
  static void on_method(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* iface,
                        const gchar* method, GVariant* params, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_property(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* iface,
                               const gchar* property, GError** error, gpointer self);
  static gchar** on_enumerate(GDBusConnection*, const gchar* sender, const gchar* path, gpointer self);
  static GDBusInterfaceInfo** on_introspect(GDBusConnection*, const gchar* sender, const gchar* path,
                                            const gchar* node, gpointer self);
  static const GDBusInterfaceVTable* on_dispatch(GDBusConnection*, const gchar* sender, const gchar* path,
                                                 const gchar* iface, const gchar* node, gpointer* out_user_data,
                                                 gpointer self);
  void method(const std::string& path, const std::string& method, GVariant* params, GDBusMethodInvocation* invocation);
  // With m_mutex held.
  void answer_the_unanswered();
  void complete(const std::string& prompt, bool dismissed);
  void serve();

  GMainContext* m_context;
  GMainLoop* m_loop;
  GDBusNodeInfo* m_info;
  GDBusConnection* m_connection = nullptr;
  mutable std::mutex m_mutex;
  std::map<std::string, Item> m_items;  // by node name under the collection
  int m_next = 1;
  Lose m_lose = Lose::Never;
  bool m_silent = false;
  bool m_locked = false;
  int m_next_prompt = 1;
  std::map<std::string, bool> m_prompts;  // by path: whether the client has shown it
  std::vector<GDBusMethodInvocation*> m_unanswered;
  std::vector<std::string> m_calls;
  std::thread m_thread;
};

}  // namespace mavo::test
