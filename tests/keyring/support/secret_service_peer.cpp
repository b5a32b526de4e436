/*
 * Plays a Secret Service on the session bus from a thread with its own GMainContext, while the
 * test steers it from outside. The thread exports the objects, claims the name and then runs the
 * loop on which GDBus delivers calls to method() and on_property. Items, prompts, the call log and
 * the armed fault are shared by both sides under m_mutex. While the collection is locked, Unlock
 * hands out a prompt path, a Prompt call marks it shown, and answer_prompts, Dismiss or reset ends
 * it with a Completed signal.
 */
#include "tests/keyring/support/secret_service_peer.h"

#include <future>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

namespace mavo::test {
namespace {

constexpr const char* kName = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kCollectionPath = "/org/freedesktop/secrets/collection/test";
constexpr const char* kSessionPath = "/org/freedesktop/secrets/session/s1";
constexpr const char* kPromptPath = "/org/freedesktop/secrets/prompt";
constexpr const char* kSchemaAttribute = "xdg:schema";
constexpr const char* kSchema = "app.mavo.companion";

// GDBus checks incoming calls against this description and refuses undeclared methods or wrong
// argument types itself, so method() can unpack its parameters without checking their types.
constexpr const char* kInterfaces = R"xml(<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg name="algorithm" type="s" direction="in"/><arg name="input" type="v" direction="in"/>
      <arg name="output" type="v" direction="out"/><arg name="result" type="o" direction="out"/>
    </method>
    <method name="SearchItems">
      <arg name="attributes" type="a{ss}" direction="in"/>
      <arg name="unlocked" type="ao" direction="out"/><arg name="locked" type="ao" direction="out"/>
    </method>
    <method name="Unlock">
      <arg name="objects" type="ao" direction="in"/>
      <arg name="unlocked" type="ao" direction="out"/><arg name="prompt" type="o" direction="out"/>
    </method>
    <method name="ReadAlias">
      <arg name="name" type="s" direction="in"/><arg name="collection" type="o" direction="out"/>
    </method>
    <property name="Collections" type="ao" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Item">
    <method name="GetSecret">
      <arg name="session" type="o" direction="in"/><arg name="secret" type="(oayays)" direction="out"/>
    </method>
    <method name="Delete"><arg name="prompt" type="o" direction="out"/></method>
    <property name="Locked" type="b" access="read"/>
    <property name="Attributes" type="a{ss}" access="read"/>
    <property name="Label" type="s" access="read"/>
    <property name="Created" type="t" access="read"/>
    <property name="Modified" type="t" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Collection">
    <method name="CreateItem">
      <arg name="properties" type="a{sv}" direction="in"/><arg name="secret" type="(oayays)" direction="in"/>
      <arg name="replace" type="b" direction="in"/>
      <arg name="item" type="o" direction="out"/><arg name="prompt" type="o" direction="out"/>
    </method>
    <property name="Items" type="ao" access="read"/>
    <property name="Locked" type="b" access="read"/>
    <property name="Label" type="s" access="read"/>
    <property name="Created" type="t" access="read"/>
    <property name="Modified" type="t" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Prompt">
    <method name="Prompt"><arg name="window_id" type="s" direction="in"/></method>
    <method name="Dismiss"/>
    <signal name="Completed"><arg name="dismissed" type="b"/><arg name="result" type="v"/></signal>
  </interface>
</node>)xml";

// Positions of the interfaces in kInterfaces, in the order they are written there; moving one in
// the XML means changing its number here.
constexpr int kServiceInterface = 0, kItemInterface = 1, kCollectionInterface = 2, kPromptInterface = 3;

// The members not set stay null; no setter is needed because every property in kInterfaces is read
// only.
GDBusInterfaceVTable vtable(GDBusInterfaceMethodCallFunc method, GDBusInterfaceGetPropertyFunc property) {
  GDBusInterfaceVTable v{};
  v.method_call = method;
  v.get_property = property;
  return v;
}

// GetSecret's answer in the plain algorithm: no parameters, the bytes as they are.
GVariant* plain_secret(const std::string& secret) {
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, secret.data(), secret.size(), 1);
  GVariant* params = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1);
  // The outer brackets are the reply's argument list, the inner ones the single struct argument
  // (oayays): session, parameters, value, content type. Each @ takes over an array built above, so
  // neither is released here.
  return g_variant_new("((o@ay@ays))", kSessionPath, params, bytes, "text/plain");
}

// Naming the type up front keeps the result a valid a{ss} even when there are no attributes.
GVariant* attributes_variant(const std::map<std::string, std::string>& attributes) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
  for (const auto& [name, value] : attributes) g_variant_builder_add(&builder, "{ss}", name.c_str(), value.c_str());
  return g_variant_builder_end(&builder);
}

// Replies with the error on_property also sets for a missing item, so a client meets the same
// answer whether it calls a method or reads a property. The reply uses up the invocation.
void gone(GDBusMethodInvocation* invocation, const std::string& path) {
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                             ("Object does not exist at path \u201c" + path + "\u201d").c_str());
}

}  // namespace

// Returns only once the thread has claimed the bus name, so a client made afterwards finds the
// service. If there is no bus address, the connection fails or the name is taken, it joins the
// thread and throws.
SecretServicePeer::SecretServicePeer()
    : m_context(g_main_context_new()), m_loop(g_main_loop_new(m_context, FALSE)),
      m_info(g_dbus_node_info_new_for_xml(kInterfaces, nullptr)) {
  std::promise<bool> ready;
  auto started = ready.get_future();
  m_thread = std::thread([this, &ready] {
    // GDBus delivers calls on the context that was the thread's default when an object was
    // registered, so this must come before the registrations below.
    g_main_context_push_thread_default(m_context);
    bool owned = false;
    GError* error = nullptr;
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    // A connection of its own, not the shared one of g_bus_get, so that closing it at the end
    // leaves other users of the bus in this process connected.
    m_connection = address ? g_dbus_connection_new_for_address_sync(
                                 address,
                                 static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                 nullptr, nullptr, &error)
                           : nullptr;
    // The error's text is not used: a failed connection shows as a null m_connection and leaves
    // owned false.
    g_clear_error(&error);
    if (m_connection) {
      static const GDBusInterfaceVTable service = vtable(&SecretServicePeer::on_method, &SecretServicePeer::on_property);
      // Items and prompts come and go, so they are served as subtrees: GDBus asks on_enumerate
      // what exists when a call arrives, instead of each object being registered and unregistered.
      static const GDBusSubtreeVTable items{&SecretServicePeer::on_enumerate, &SecretServicePeer::on_introspect,
                                            &SecretServicePeer::on_dispatch, {}};
      g_dbus_connection_register_object(m_connection, kServicePath, m_info->interfaces[kServiceInterface], &service,
                                        this, nullptr, nullptr);
      // Without flags GDBus refuses a call to a child that on_enumerate does not list. Such a call
      // never gets to method() and is missing from calls().
      g_dbus_connection_register_subtree(m_connection, kCollectionPath, &items, G_DBUS_SUBTREE_FLAGS_NONE, this,
                                         nullptr, nullptr);
      g_dbus_connection_register_subtree(m_connection, kPromptPath, &items, G_DBUS_SUBTREE_FLAGS_NONE, this, nullptr,
                                         nullptr);
      // The name is asked for after the objects are exported, so nobody can reach the name and
      // find nothing behind it. Calls that arrive before the loop runs wait on the context.
      GVariant* reply = g_dbus_connection_call_sync(
          m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", kName, 4u /* do not queue */), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
          nullptr, &error);
      if (reply) {
        guint32 answer = 0;
        g_variant_get(reply, "(u)", &answer);
        owned = answer == 1;  // the primary owner
        g_variant_unref(reply);
      }
      g_clear_error(&error);
    }
    ready.set_value(owned);
    // Without the name the loop is skipped and the thread goes straight to its cleanup, which lets
    // the constructor join it.
    if (owned) g_main_loop_run(m_loop);
    {
      std::lock_guard lock(m_mutex);
      // Calls kept back by stop_answering get their error while the connection is still open, so
      // their callers need not wait for a time-out.
      answer_the_unanswered();
    }
    if (m_connection) {
      // Replies are only queued for sending; the flush puts them on the bus before the close.
      g_dbus_connection_flush_sync(m_connection, nullptr, nullptr);
      g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
      g_object_unref(m_connection);
    }
    // Dispatches what is still pending on the context; FALSE makes it return when nothing is ready
    // instead of blocking.
    while (g_main_context_iteration(m_context, FALSE)) {
    }
    g_main_context_pop_thread_default(m_context);
  });
  if (!started.get()) {
    g_main_loop_quit(m_loop);
    m_thread.join();
    throw std::runtime_error("the Secret Service peer could not own its name on the session bus");
  }
}

SecretServicePeer::~SecretServicePeer() {
  // The quit is queued on the peer's context, not called from here: a direct quit that came before
  // g_main_loop_run had started would be lost and the join below would hang.
  g_main_context_invoke(
      m_context,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      m_loop);
  // The thread uses the loop, the context and the interface description to its end, so they are
  // released only after the join.
  m_thread.join();
  g_dbus_node_info_unref(m_info);
  g_main_loop_unref(m_loop);
  g_main_context_unref(m_context);
}

// Adds an item directly, without a bus call, so the log stays as it was and a lock does not
// matter. Ids count up and reset() does not start them again, so the path of a removed item is not
// given to a later one.
void SecretServicePeer::put(std::map<std::string, std::string> attributes, const std::string& secret) {
  std::lock_guard lock(m_mutex);
  // An item matches a search only if it has every attribute asked for; with the schema added here,
  // searches that name it find the entry too.
  attributes[kSchemaAttribute] = kSchema;
  m_items["i" + std::to_string(m_next++)] = Item{std::move(attributes), secret};
}

// Arms one fault in place of the one before. AfterSearch, BeforeSecret and BeforeDelete disarm
// themselves when they strike; EverySecret lasts until reset() or another lose().
void SecretServicePeer::lose(Lose when) {
  std::lock_guard lock(m_mutex);
  m_lose = when;
}

// From here on method calls are logged but kept without a reply until reset() or the end of the
// peer. Property reads are still answered, since on_property does not look at m_silent.
void SecretServicePeer::stop_answering() {
  std::lock_guard lock(m_mutex);
  m_silent = true;
}

// Brings the peer back to an empty, unlocked, answering state between tests. Clients still waiting
// are released first: kept calls get an error and every prompt, shown or not, completes as
// dismissed.
void SecretServicePeer::reset() {
  std::lock_guard lock(m_mutex);
  answer_the_unanswered();
  // complete() erases from m_prompts, so the loop walks a copy.
  for (const auto& [path, shown] : std::map(m_prompts)) complete(path, true);
  m_silent = false;
  m_locked = false;
  m_lose = Lose::Never;
  m_items.clear();
  m_calls.clear();
}

void SecretServicePeer::lock() {
  std::lock_guard lock(m_mutex);
  m_locked = true;
}

// Counts the prompts a client has asked to show, not those Unlock merely created: with p0 false
// and p1 true the sum is 1.
std::size_t SecretServicePeer::prompts_up() const {
  std::lock_guard lock(m_mutex);
  std::size_t shown = 0;
  for (const auto& [path, up] : m_prompts) shown += up;
  return shown;
}

// Acts as the user at the prompts on screen. With true the collection is unlocked, even if no
// prompt is up, and Completed says not dismissed; with false the lock stays and it says dismissed.
// Prompts not shown yet are left as they are.
void SecretServicePeer::answer_prompts(bool unlock) {
  std::lock_guard lock(m_mutex);
  if (unlock) m_locked = false;
  for (const auto& [path, shown] : std::map(m_prompts))
    if (shown) complete(path, !unlock);
}

// Looks at the store from the test's side: it ignores the lock and adds nothing to the log, so
// counts of calls are not disturbed. The first item with both attributes wins; nullopt means there
// is none.
std::optional<std::string> SecretServicePeer::secret_of(const std::string& service, const std::string& account) const {
  std::lock_guard lock(m_mutex);
  for (const auto& [id, item] : m_items) {
    auto s = item.attributes.find("service");
    auto a = item.attributes.find("account");
    if (s != item.attributes.end() && a != item.attributes.end() && s->second == service && a->second == account)
      return item.secret;
  }
  return std::nullopt;
}

// The caller must hold m_mutex. Erasing comes first and decides: a prompt that is already gone
// returns here, so each one sends Completed at most once.
void SecretServicePeer::complete(const std::string& prompt, bool dismissed) {
  if (!m_prompts.erase(prompt) || !m_connection) return;
  GVariantBuilder unlocked;
  g_variant_builder_init(&unlocked, G_VARIANT_TYPE("ao"));
  // An unlock lists the collection and all its items as the result; a dismissal sends an empty
  // array.
  if (!dismissed) {
    g_variant_builder_add(&unlocked, "o", kCollectionPath);
    for (const auto& [id, item] : m_items) g_variant_builder_add(&unlocked, "o", (std::string(kCollectionPath) + "/" + id).c_str());
  }
  // The null destination makes this a broadcast, so every client that subscribed to the prompt's
  // signal hears it.
  g_dbus_connection_emit_signal(m_connection, nullptr, prompt.c_str(), "org.freedesktop.Secret.Prompt", "Completed",
                                g_variant_new("(bv)", dismissed, g_variant_builder_end(&unlocked)), nullptr);
}

// The caller must hold m_mutex. Returning the error gives up each invocation, so the list is
// cleared to keep any from being answered twice.
void SecretServicePeer::answer_the_unanswered() {
  for (GDBusMethodInvocation* invocation : m_unanswered)
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "not answered");
  m_unanswered.clear();
}

// Hands out a copy, which the test can walk while the peer's thread goes on logging.
std::vector<std::string> SecretServicePeer::calls() const {
  std::lock_guard lock(m_mutex);
  return m_calls;
}

std::size_t SecretServicePeer::items() const {
  std::lock_guard lock(m_mutex);
  return m_items.size();
}

// Bridges from GDBus's C callback to the object. The interface name is dropped, so method() tells
// calls apart by method name and path alone.
void SecretServicePeer::on_method(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* method,
                                  GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
  static_cast<SecretServicePeer*>(self)->method(path, method, params, invocation);
}

// Runs on the peer's thread and holds m_mutex throughout, so the test sees the state before or
// after a call, not halfway. Every path must use the invocation exactly once, by replying or by
// keeping it in m_unanswered.
void SecretServicePeer::method(const std::string& path, const std::string& name, GVariant* params,
                               GDBusMethodInvocation* invocation) {
  std::lock_guard lock(m_mutex);
  // Logged before the silence check, so a test can see that a call arrived even when it gets no
  // reply.
  m_calls.push_back(name);
  if (m_silent) return m_unanswered.push_back(invocation);  // kept: replied to as the peer ends
  const std::string prefix = std::string(kCollectionPath) + "/";
  // The item's id for a path below the collection, such as "i3" for .../collection/test/i3. Other
  // paths give an empty string, which matches no id because ids start with "i".
  const std::string node = path.starts_with(prefix) ? path.substr(prefix.size()) : "";
  if (name == "OpenSession") {
    const gchar* algorithm = nullptr;
    g_variant_get(params, "(&sv)", &algorithm, nullptr);
    // NotSupported tells a client that offers an encrypted exchange to try again with plain, the
    // one form plain_secret can answer in.
    if (g_strcmp0(algorithm, "plain") != 0)
      return g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                        "only the plain algorithm");
    return g_dbus_method_invocation_return_value(invocation,
                                                 g_variant_new("(@vo)", g_variant_new_variant(g_variant_new_string("")),
                                                               kSessionPath));
  }
  if (name == "SearchItems") {
    GVariant* query = g_variant_get_child_value(params, 0);
    GVariantBuilder found, locked;
    g_variant_builder_init(&found, G_VARIANT_TYPE("ao"));
    g_variant_builder_init(&locked, G_VARIANT_TYPE("ao"));
    std::vector<std::string> matched;
    for (const auto& [id, item] : m_items) {
      // Every pair in the query must be there with the same value, while further attributes of the
      // item do not matter: a query for service and account finds an item that also has a host. An
      // empty query matches everything.
      bool match = true;
      GVariantIter iter;
      const gchar* key = nullptr;
      const gchar* value = nullptr;
      g_variant_iter_init(&iter, query);
      while (g_variant_iter_next(&iter, "{&s&s}", &key, &value)) {
        auto it = item.attributes.find(key);
        if (it == item.attributes.end() || it->second != value) match = false;
      }
      if (!match) continue;
      matched.push_back(id);
      // The lock covers the whole collection, so all matches go into one list and the other stays
      // empty.
      g_variant_builder_add(m_locked ? &locked : &found, "o", (prefix + id).c_str());
    }
    g_variant_unref(query);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(aoao)", &found, &locked));
    if (m_lose == Lose::AfterSearch) {  // gone before the caller can look at what it found
      // Strikes one search only. The mutex is still held after the reply, so a follow-up call
      // cannot find the items before they are erased.
      m_lose = Lose::Never;
      for (const auto& id : matched) m_items.erase(id);
    }
    return;
  }
  if (name == "Unlock") {
    GVariant* objects = g_variant_get_child_value(params, 0);
    if (m_locked) {
      const std::string prompt = std::string(kPromptPath) + "/p" + std::to_string(m_next_prompt++);
      // Created but not shown: it counts in prompts_up() only after the client calls Prompt on
      // this path. The reply lists nothing as unlocked yet.
      m_prompts[prompt] = false;
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(@ao@o)", g_variant_new_objv(nullptr, 0), g_variant_new_object_path(prompt.c_str())));
    } else {
      // Nothing to unlock, so all the paths asked for come back at once, and "/" means that no
      // prompt is needed.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ao@o)", objects, g_variant_new_object_path("/")));
    }
    g_variant_unref(objects);
    return;
  }
  // Whatever alias is asked for, the answer is the one collection, locked or not.
  if (name == "ReadAlias")
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kCollectionPath));
  if (path.starts_with(std::string(kPromptPath) + "/")) {
    auto prompt = m_prompts.find(path);
    // The prompt may have completed between GDBus's check of on_enumerate and this call, so it is
    // looked up again.
    if (prompt == m_prompts.end()) return gone(invocation, path);
    if (name == "Prompt") prompt->second = true;
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // The reply goes out before the Completed signal. complete() erases the entry, so the iterator
    // must not be used after it.
    if (name == "Dismiss") complete(path, true);
    return;
  }
  if (name == "CreateItem") {
    // A client has to get the collection unlocked first; a save against the lock changes nothing.
    if (m_locked)
      return g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.Secret.Error.IsLocked", "locked");
    GVariant* properties = nullptr;
    GVariant* secret = nullptr;
    gboolean replace = FALSE;
    // The @ formats hand out references of their own, which the two unrefs below give back.
    g_variant_get(params, "(@a{sv}@(oayays)b)", &properties, &secret, &replace);
    Item item;
    if (GVariant* attributes = g_variant_lookup_value(properties, "org.freedesktop.Secret.Item.Attributes", G_VARIANT_TYPE("a{ss}"))) {
      GVariantIter iter;
      const gchar* key = nullptr;
      const gchar* value = nullptr;
      g_variant_iter_init(&iter, attributes);
      while (g_variant_iter_next(&iter, "{&s&s}", &key, &value)) item.attributes[key] = value;
      g_variant_unref(attributes);
    }
    // Child 2 of (oayays) is the value, after the session at 0 and the parameters at 1.
    GVariant* bytes = g_variant_get_child_value(secret, 2);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_variant_get_fixed_array(bytes, &size, 1));
    // Copied by length, so a secret with zero bytes in it stays whole, and before bytes is
    // released, since data points into it.
    item.secret.assign(data, size);
    g_variant_unref(bytes);
    g_variant_unref(secret);
    g_variant_unref(properties);
    // Replaces only items whose attributes are all equal. An entry with the same service and
    // account but another host stays beside the new one.
    if (replace)
      for (auto it = m_items.begin(); it != m_items.end();)
        it = it->second.attributes == item.attributes ? m_items.erase(it) : std::next(it);
    // A replacement gets a new id as well, so a client that holds the old path finds it gone.
    const std::string id = "i" + std::to_string(m_next++);
    m_items[id] = std::move(item);
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", (prefix + id).c_str(), "/"));
  }
  // From here on the call must be for an item, looked up anew because it may have vanished since
  // GDBus enumerated it.
  auto item = m_items.find(node);
  if (item == m_items.end()) return gone(invocation, path);
  if (name == "GetSecret") {
    if (m_locked)
      return g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.Secret.Error.IsLocked", "locked");
    // The item stays in the store and the fault stays armed, so each new search finds the entry
    // and each read of its secret fails again.
    if (m_lose == Lose::EverySecret) return gone(invocation, path);
    if (m_lose == Lose::BeforeSecret) {
      m_lose = Lose::Never;
      m_items.erase(item);
      return gone(invocation, path);
    }
    return g_dbus_method_invocation_return_value(invocation, plain_secret(item->second.secret));
  }
  if (name == "Delete") {
    // Erased whichever answer follows: with BeforeDelete armed the caller hears that the item was
    // already gone, as if another client had deleted it first.
    m_items.erase(item);
    if (m_lose == Lose::BeforeDelete) {
      m_lose = Lose::Never;
      return gone(invocation, path);
    }
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", "/"));
  }
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", name.c_str());
}

// Answers property reads from the live state under the mutex. Reads are not logged, so calls()
// counts methods only. A null return must come with error set, which GDBus sends on to the client.
GVariant* SecretServicePeer::on_property(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                                         const gchar* property, GError** error, gpointer self) {
  auto* peer = static_cast<SecretServicePeer*>(self);
  std::lock_guard lock(peer->m_mutex);
  const std::string name = property;
  if (name == "Collections") {
    const gchar* paths[] = {kCollectionPath};
    return g_variant_new_objv(paths, 1);
  }
  // The collection's own path is handled before the item lookup, which would find no id in it.
  if (std::string(path) == kCollectionPath) {
    if (name == "Items") {
      std::vector<std::string> paths;
      for (const auto& [id, item] : peer->m_items) paths.push_back(std::string(kCollectionPath) + "/" + id);
      // raw points into the strings of paths, so it is filled only once paths has stopped growing;
      // a vector that reallocates would leave the pointers dangling.
      std::vector<const gchar*> raw;
      for (const auto& p : paths) raw.push_back(p.c_str());
      return g_variant_new_objv(raw.data(), static_cast<gssize>(raw.size()));
    }
    if (name == "Locked") return g_variant_new_boolean(peer->m_locked);
    if (name == "Label") return g_variant_new_string("Test");
    if (name == "Created" || name == "Modified") return g_variant_new_uint64(0);
  }
  const std::string prefix = std::string(kCollectionPath) + "/";
  const std::string id = std::string(path).starts_with(prefix) ? std::string(path).substr(prefix.size()) : "";
  auto item = peer->m_items.find(id);
  if (item == peer->m_items.end()) {
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "Object does not exist at path \u201c%s\u201d", path);
    return nullptr;
  }
  if (name == "Locked") return g_variant_new_boolean(peer->m_locked);
  if (name == "Attributes") return attributes_variant(item->second.attributes);
  if (name == "Label") return g_variant_new_string("Mavo");
  if (name == "Created" || name == "Modified") return g_variant_new_uint64(0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

// Tells GDBus which children exist now, prompts or items depending on the subtree's path. Prompts
// are listed from the moment Unlock creates them, or the client could not call Prompt on them.
gchar** SecretServicePeer::on_enumerate(GDBusConnection*, const gchar*, const gchar* path, gpointer self) {
  auto* peer = static_cast<SecretServicePeer*>(self);
  std::lock_guard lock(peer->m_mutex);
  std::vector<std::string> names;
  if (std::string(path) == kPromptPath) {
    // Children are named by their last path part alone: the folder's length plus one for the slash
    // cuts .../prompt/p0 down to p0.
    for (const auto& [prompt, shown] : peer->m_prompts) names.push_back(prompt.substr(std::string(kPromptPath).size() + 1));
  } else {
    for (const auto& [id, item] : peer->m_items) names.push_back(id);
  }
  // The extra zeroed slot ends the array; GDBus frees the array and its strings, hence the copies.
  gchar** nodes = g_new0(gchar*, names.size() + 1);
  std::size_t i = 0;
  for (const auto& n : names) nodes[i++] = g_strdup(n.c_str());
  return nodes;
}

// Under the collection its items, and the collection itself at its root; under the prompts' folder the prompts.
GDBusInterfaceInfo** SecretServicePeer::on_introspect(GDBusConnection*, const gchar*, const gchar* path, const gchar* node,
                                                      gpointer self) {
  const bool prompts = std::string(path).starts_with(kPromptPath);
  // The prompts' folder is no object itself, so it has no interfaces.
  if (!node && prompts) return nullptr;
  auto* peer = static_cast<SecretServicePeer*>(self);
  // One interface and the null that ends the list.
  GDBusInterfaceInfo** interfaces = g_new0(GDBusInterfaceInfo*, 2);
  // Node p0 under the prompts gives 3, node i3 under the collection gives 1, and the collection's
  // root, where node is null, gives 2.
  const int which = prompts ? kPromptInterface : node ? kItemInterface : kCollectionInterface;
  // GDBus releases each entry after use, so it is given a reference of its own and m_info keeps
  // its own.
  interfaces[0] = g_dbus_interface_info_ref(peer->m_info->interfaces[which]);
  return interfaces;
}

const GDBusInterfaceVTable* SecretServicePeer::on_dispatch(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                                           const gchar*, gpointer* out_user_data, gpointer self) {
  // One table serves items, prompts and the collection, as the callbacks go by the path. It is
  // static because GDBus uses the pointer after this returns.
  static const GDBusInterfaceVTable item = vtable(&SecretServicePeer::on_method, &SecretServicePeer::on_property);
  *out_user_data = self;
  return &item;
}

}  // namespace mavo::test
