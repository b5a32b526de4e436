/* A StatusNotifierWatcher standing in for a tray host: it takes the
 * watcher's name on the session bus, accepts every item that registers and
 * prints each item's name on a line of its own. Built by the tray check. */
#include <gio/gio.h>
#include <stdio.h>

/* Runs a main loop around one exported object. main parses this XML and hands it to g_bus_own_name
   as user data; on_bus then exports the object, on_name reports that the name is held, and from
   there GDBus calls on_call for methods and on_get for property reads. What a reader of the output
   learns comes as "owned" and "registered" lines on stdout. */
static const char *xml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg name='service' type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg name='service' type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "</interface></node>";

static void on_call(GDBusConnection *c, const gchar *sender, const gchar *path, const gchar *iface,
                    const gchar *method, GVariant *params, GDBusMethodInvocation *inv, gpointer data) {
  (void)c; (void)path; (void)iface; (void)data;
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const gchar *service = NULL;
    g_variant_get(params, "(&s)", &service);
    printf("registered %s from %s\n", service, sender);
    /* Stdout into a pipe is buffered in blocks, so without the flush a waiting reader would not
       see the line. */
    fflush(stdout);
  }
  /* NULL stands for an empty reply, which fits both methods since neither declares an out
     argument. */
  g_dbus_method_invocation_return_value(inv, NULL);
}

static GVariant *on_get(GDBusConnection *c, const gchar *sender, const gchar *path, const gchar *iface,
                        const gchar *name, GError **error, gpointer data) {
  (void)c; (void)sender; (void)path; (void)iface; (void)error; (void)data;
  if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  /* What is left is the item list, which stays empty since registrations are printed and not kept. */
  return g_variant_new_strv(NULL, 0);
}

static void on_bus(GDBusConnection *c, const gchar *name, gpointer data) {
  (void)name;
  static const GDBusInterfaceVTable vtable = {on_call, on_get, NULL, {0}};
  GDBusNodeInfo *info = data;
  /* GDBus runs this handler before it asks for the name, so whoever sees the name finds the object
     there. */
  g_dbus_connection_register_object(c, "/StatusNotifierWatcher", info->interfaces[0], &vtable, NULL, NULL, NULL);
}

static void on_name(GDBusConnection *c, const gchar *name, gpointer data) {
  (void)c; (void)data;
  printf("owned %s\n", name);
  fflush(stdout);
}

int main(void) {
  GDBusNodeInfo *info = g_dbus_node_info_new_for_xml(xml, NULL);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name,
                 NULL, info, NULL);
  /* Nothing quits the loop: the process serves until it is ended from outside. */
  g_main_loop_run(g_main_loop_new(NULL, FALSE));
  return 0;
}
