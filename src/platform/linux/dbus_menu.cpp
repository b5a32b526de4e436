/*
 * Serves the tray menu over D-Bus and passes clicks back to the program. The constructor settles
 * ids and display order, and export_on then registers the object, after which GDBus delivers calls
 * to on_call and so to call, which builds its replies from m_entries through layout and
 * properties. In the other direction set_checked and set_item change an entry first and then hand
 * the changed properties to updated, which signals them to the bus. Before export the same setters
 * only store the new state, and the host reads it with its first query. Clicks reach the handler
 * only after the D-Bus call has been answered.
 */
#include "platform/linux/dbus_menu.h"

#include <algorithm>

#include "platform/linux/gobject_ptr.h"

namespace mavo::platform::gtk {
namespace {

// Used as the interface name of emitted signals, so it has to equal the name in the description
// below.
constexpr const char* kInterface = "com.canonical.dbusmenu";

// GDBus checks incoming calls against this description before they reach on_call, and checks
// replies against the out arguments. The format strings in call depend on these signatures, so a
// type changed here must change there too.
constexpr const char* kIntrospection = R"xml(<node>
<interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
    <arg type="i" name="parentId" direction="in"/>
    <arg type="i" name="recursionDepth" direction="in"/>
    <arg type="as" name="propertyNames" direction="in"/>
    <arg type="u" name="revision" direction="out"/>
    <arg type="(ia{sv}av)" name="layout" direction="out"/>
  </method>
  <method name="GetGroupProperties">
    <arg type="ai" name="ids" direction="in"/>
    <arg type="as" name="propertyNames" direction="in"/>
    <arg type="a(ia{sv})" name="properties" direction="out"/>
  </method>
  <method name="GetProperty">
    <arg type="i" name="id" direction="in"/>
    <arg type="s" name="name" direction="in"/>
    <arg type="v" name="value" direction="out"/>
  </method>
  <method name="Event">
    <arg type="i" name="id" direction="in"/>
    <arg type="s" name="eventId" direction="in"/>
    <arg type="v" name="data" direction="in"/>
    <arg type="u" name="timestamp" direction="in"/>
  </method>
  <method name="EventGroup">
    <arg type="a(isvu)" name="events" direction="in"/>
    <arg type="ai" name="idErrors" direction="out"/>
  </method>
  <method name="AboutToShow">
    <arg type="i" name="id" direction="in"/>
    <arg type="b" name="needUpdate" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
    <arg type="ai" name="ids" direction="in"/>
    <arg type="ai" name="updatesNeeded" direction="out"/>
    <arg type="ai" name="idErrors" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
    <arg type="a(ia{sv})" name="updatedProps"/>
    <arg type="a(ias)" name="removedProps"/>
  </signal>
  <signal name="LayoutUpdated">
    <arg type="u" name="revision"/>
    <arg type="i" name="parent"/>
  </signal>
  <signal name="ItemActivationRequested">
    <arg type="i" name="id"/>
    <arg type="u" name="timestamp"/>
  </signal>
</interface>
</node>)xml";

// Parsed once, on first use. If parsing fails the null is kept as well, and each export_on reports
// it.
GDBusNodeInfo* node_info() {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);  // lives for the process
  return info;
}

// An underscore would mark a mnemonic; our labels mean it literally.
std::string menu_label(const std::string& label) {
  std::string out;
  for (char c : label) {
    // Doubling escapes the mark: "a_b" is sent as "a__b" and shown as "a_b".
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

// A null or empty list of names asks for all properties, so both answer true.
bool wanted(GVariant* names, const char* name) {
  if (!names || g_variant_n_children(names) == 0) return true;
  // Only the array is newly allocated here; the strings still belong to names. Hence the plain
  // g_free below and not g_strfreev.
  const gchar** list = g_variant_get_strv(names, nullptr);
  bool found = false;
  for (const gchar** n = list; n && *n; ++n)
    if (g_strcmp0(*n, name) == 0) found = true;
  g_free(list);
  return found;
}

// Answers the invocation and thereby gives it up, so a caller must not answer it again.
void return_unknown(GDBusMethodInvocation* invocation, int id) {
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "No menu item %d", id);
}

}  // namespace

// Entries are stored with the items from `after` on first, so that these get the low ids. With 5
// items and after = 2, ids 1 to 3 are items 2, 3, 4 and ids 4 and 5 are items 0 and 1, counting
// items from 0; m_order becomes 4, 5, 1, 2, 3, which is the original order again.
DbusMenu::DbusMenu(std::vector<TrayItem> items, std::size_t after) {
  // A value beyond the list counts as the whole list: rest is then 0, and ids and display order
  // coincide.
  after = std::min(after, items.size());
  for (std::size_t i = after; i < items.size(); ++i) m_entries.push_back({std::move(items[i]), false, true});
  for (std::size_t i = 0; i < after; ++i) m_entries.push_back({std::move(items[i]), false, true});
  // The loops above moved the elements out but left the vector's length alone, so size() still
  // counts all items.
  const int rest = static_cast<int>(items.size() - after);
  for (int i = 0; i < static_cast<int>(after); ++i) m_order.push_back(rest + i + 1);
  for (int i = 0; i < rest; ++i) m_order.push_back(i + 1);
}

// GDBus holds a bare pointer to this object as user data; without unregistering, a later call
// would reach a destroyed menu.
DbusMenu::~DbusMenu() {
  if (m_connection && m_registration) g_dbus_connection_unregister_object(m_connection, m_registration);
}

// The members are set only once registration has succeeded, so after a failure the menu still
// counts as not exported and updated stays silent.
Result<void> DbusMenu::export_on(GDBusConnection* connection, const char* path,
                                 std::function<void(const std::string&)> on_clicked) {
  if (!node_info()) return fail("the tray menu description is malformed");
  // The empty third slot is the property setter; every property in the description is read-only.
  static const GDBusInterfaceVTable vtable = {&DbusMenu::on_call, &DbusMenu::on_get_property, nullptr, {}};
  GError* err = nullptr;
  // Returns 0 on failure, which is why 0 in m_registration can stand for "not registered".
  guint id = g_dbus_connection_register_object(connection, path, node_info()->interfaces[0], &vtable, this, nullptr,
                                               &err);
  if (!id) {
    GErrorPtr owned(err);
    return fail(std::string("the tray menu could not be exported: ") + (err ? err->message : "unknown error"));
  }
  m_connection = connection;
  m_path = path;
  m_registration = id;
  m_on_clicked = std::move(on_clicked);
  return {};
}

// The new mark is stored before the signal goes out, so it stays in force even when an error is
// returned because the signal could not be sent. Unlike set_item, this signals even if the value
// is unchanged.
Result<void> DbusMenu::set_checked(const std::string& id, bool checked) {
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    Entry& e = m_entries[i];
    // An item with the right id but of another kind is passed over, and if no check item follows
    // the call fails.
    if (e.item.id != id || e.item.kind != TrayItemKind::Check) continue;
    e.checked = checked;
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&props, "{sv}", "toggle-state", g_variant_new_int32(checked ? 1 : 0));
    return updated(i, g_variant_builder_end(&props));
  }
  return fail("the tray menu has no check item " + id);
}

Result<void> DbusMenu::set_item(const std::string& id, const std::string& label, bool visible) {
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    Entry& e = m_entries[i];
    if (e.item.id != id) continue;
    // Nothing changed, so the bus is spared a signal.
    if (e.item.label == label && e.visible == visible) return {};
    e.item.label = label;
    e.visible = visible;
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    // properties gives separators no label, so the signal leaves it out for them too; the text is
    // still stored in the entry.
    if (e.item.kind != TrayItemKind::Separator)
      g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(menu_label(label).c_str()));
    g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(visible));
    return updated(i, g_variant_builder_end(&props));
  }
  return fail("the tray menu has no item " + id);
}

// Takes over the floating props on every path. Sinking them first gives a real reference that can
// be dropped even if nothing is sent.
Result<void> DbusMenu::updated(std::size_t index, GVariant* props) {
  GVariant* owned = g_variant_ref_sink(props);
  // Not exported yet: the entry already holds the change, and later queries will read it.
  if (!m_connection) {
    g_variant_unref(owned);
    return {};
  }
  GVariantBuilder updated;
  g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
  // Ids start at 1 because 0 is the root, so index 0 goes out as id 1. The builder takes its own
  // reference to the non-floating value, and ours is released next.
  g_variant_builder_add(&updated, "(i@a{sv})", static_cast<gint32>(index + 1), owned);
  g_variant_unref(owned);
  GError* err = nullptr;
  // A null destination broadcasts the signal. The null given for the second array makes it empty,
  // since no property is ever withdrawn. The revision needs no change here, as ids and order are
  // fixed at construction.
  if (!g_dbus_connection_emit_signal(m_connection, nullptr, m_path.c_str(), kInterface, "ItemsPropertiesUpdated",
                                     g_variant_new("(a(ia{sv})a(ias))", &updated, nullptr), &err)) {
    GErrorPtr owned_error(err);
    return fail(std::string("the tray could not be told: ") + (err ? err->message : "unknown error"));
  }
  return {};
}

// The id must have passed known() before, because it is turned into an index unchecked: id 3 reads
// m_entries[2].
GVariant* DbusMenu::properties(int id, GVariant* names) const {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  // A value that was not asked for is still floating and has no owner, so it is sunk and released
  // at once; otherwise it would leak.
  auto add = [&](const char* name, GVariant* value) {
    if (wanted(names, name)) g_variant_builder_add(&b, "{sv}", name, value);
    else g_variant_unref(g_variant_ref_sink(value));
  };
  // The root has no entry of its own. Its one property tells the host that it has children to
  // show.
  if (id == 0) {
    add("children-display", g_variant_new_string("submenu"));
    return g_variant_builder_end(&b);
  }
  const Entry& e = m_entries[static_cast<std::size_t>(id - 1)];
  if (e.item.kind == TrayItemKind::Separator) {
    add("type", g_variant_new_string("separator"));
    add("visible", g_variant_new_boolean(e.visible));
    return g_variant_builder_end(&b);
  }
  add("label", g_variant_new_string(menu_label(e.item.label).c_str()));
  add("enabled", g_variant_new_boolean(TRUE));
  add("visible", g_variant_new_boolean(e.visible));
  // Only check items carry the toggle properties; asking for them on any other item finds nothing.
  if (e.item.kind == TrayItemKind::Check) {
    add("toggle-type", g_variant_new_string("checkmark"));
    add("toggle-state", g_variant_new_int32(e.checked ? 1 : 0));
  }
  return g_variant_builder_end(&b);
}

// Depth counts the levels of children wanted, and a negative depth means no limit. As the menu is
// flat, 0 gives the bare root while 1 and -1 both give every item. Children are asked with depth -
// 1, which may turn -1 into -2, but recursion ends there because their id is not 0.
GVariant* DbusMenu::layout(int id, int depth, GVariant* names) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (id == 0 && depth != 0)
    for (int child : m_order) g_variant_builder_add(&children, "v", layout(child, depth - 1, names));
  return g_variant_new("(i@a{sv}av)", id, properties(id, names), &children);
}

// The root and separators are not choices and are ignored. There is no upper bound check, so
// callers test the id with known() first.
void DbusMenu::clicked(int id) const {
  if (id <= 0 || !m_on_clicked) return;
  const TrayItem& item = m_entries[static_cast<std::size_t>(id - 1)].item;
  if (item.kind != TrayItemKind::Separator) m_on_clicked(item.id);
}

void DbusMenu::on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
  static_cast<DbusMenu*>(self)->call(method, params, invocation);
}

// Each branch answers the invocation exactly once, since answering gives it up. That is why the
// error paths either return at once or sit in an else.
void DbusMenu::call(const std::string& method, GVariant* params, GDBusMethodInvocation* invocation) {
  if (method == "GetLayout") {
    gint32 parent = 0, depth = -1;
    GVariant* names = nullptr;
    // The "@as" form hands out a new reference to the list of names, released at the end of the
    // branch.
    g_variant_get(params, "(ii@as)", &parent, &depth, &names);
    if (!known(parent)) return_unknown(invocation, parent);
    else g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", m_revision, layout(parent, depth, names)));
    g_variant_unref(names);
  } else if (method == "GetGroupProperties") {
    GVariant* ids = nullptr;
    GVariant* names = nullptr;
    g_variant_get(params, "(@ai@as)", &ids, &names);
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
    gsize n = 0;
    // The array points into ids, so ids must be kept until the loop below is done.
    const gint32* list = static_cast<const gint32*>(g_variant_get_fixed_array(ids, &n, sizeof(gint32)));
    // An empty list asks for everything, root included: with 3 entries the reply covers ids 0 to
    // 3.
    if (n == 0) {
      for (int id = 0; id <= static_cast<int>(m_entries.size()); ++id)
        g_variant_builder_add(&out, "(i@a{sv})", id, properties(id, names));
    }
    // Unknown ids are left out of the reply instead of failing the whole call.
    for (gsize i = 0; i < n; ++i)
      if (known(list[i])) g_variant_builder_add(&out, "(i@a{sv})", list[i], properties(list[i], names));
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
    g_variant_unref(ids);
    g_variant_unref(names);
  } else if (method == "GetProperty") {
    gint32 id = 0;
    const gchar* name = nullptr;
    g_variant_get(params, "(i&s)", &id, &name);
    if (!known(id)) return return_unknown(invocation, id);
    // The lookup returns a reference of its own, so the dictionary can be released before the
    // value is used.
    GVariant* props = g_variant_ref_sink(properties(id, nullptr));
    GVariant* value = g_variant_lookup_value(props, name, nullptr);
    g_variant_unref(props);
    // Also reached for a known name the item lacks, such as the label of a separator.
    if (!value) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "No property %s", name);
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    g_variant_unref(value);
  } else if (method == "Event") {
    gint32 id = 0;
    const gchar* event = nullptr;
    g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
    if (!known(id)) return return_unknown(invocation, id);
    // Compared before the answer, because event points into the parameters of the invocation that
    // the answer gives up.
    const bool click = g_strcmp0(event, "clicked") == 0;
    // Answer first: the handler may quit the program.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (click) clicked(id);
  } else if (method == "EventGroup") {
    // Clicks are gathered first and run after the reply. In a menu of 3 items, clicks on 1 and 9
    // plus another event on 2 give idErrors [9] and one handler call, for 1.
    GVariantIter* events = nullptr;
    g_variant_get(params, "(a(isvu))", &events);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    std::vector<int> clicks;
    gint32 id = 0;
    const gchar* event = nullptr;
    while (g_variant_iter_loop(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
      if (!known(id)) g_variant_builder_add(&errors, "i", id);
      else if (g_strcmp0(event, "clicked") == 0) clicks.push_back(id);
    }
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    for (int c : clicks) clicked(c);
  } else if (method == "AboutToShow") {
    gint32 id = 0;
    g_variant_get(params, "(i)", &id);
    if (!known(id)) return return_unknown(invocation, id);
    // Hosts never need to fetch again before showing, since every change is signalled when it is
    // made.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (method == "AboutToShowGroup") {
    GVariantIter* ids = nullptr;
    g_variant_get(params, "(ai)", &ids);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gint32 id = 0;
    while (g_variant_iter_next(ids, "i", &id))
      if (!known(id)) g_variant_builder_add(&errors, "i", id);
    g_variant_iter_free(ids);
    // The list of needed updates is empty for the same reason as in AboutToShow; only unknown ids
    // are reported.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@aiai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0), &errors));
  } else {
    // GDBus itself refuses methods missing from the description, so this answers for one that is
    // declared there but has no branch here.
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "No method %s",
                                          method.c_str());
  }
}

// GDBus expects either a value or null with the error set. The values are constants, so the menu
// object is not consulted.
GVariant* DbusMenu::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                    GError** error, gpointer) {
  const std::string n = name;
  if (n == "Version") return g_variant_new_uint32(3);
  if (n == "TextDirection") return g_variant_new_string("ltr");
  if (n == "Status") return g_variant_new_string("normal");
  if (n == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
  return nullptr;
}

}  // namespace mavo::platform::gtk
