// The tray Mavo uses on Linux: the StatusNotifierItem while a host of those
// runs, else the XEmbed tray of an X11 panel, handed back and forth as hosts
// and tray managers come and go. Both are built from the one menu list and
// get every check mark, so whichever shows the icon shows the same menu.
#include <glib.h>

#include "core/log.h"
#include "platform/linux/tray_log.h"
#include "platform/linux/trays.h"

namespace mavo::platform::gtk {
namespace {

// How long a tray manager may take to dock the icon (at start, or from a
// host that has gone) before the pages hear there is none.
constexpr guint kDockingMs = 5000;

class HandoverTray final : public Tray {
 public:
  HandoverTray()
      : m_sni(make_sni_tray([this](const std::string& why) { no_host(why); })),
        m_xembed(make_xembed_tray()),
        m_log([](const std::string& line) { log_note("Tray", line); }) {}
  ~HandoverTray() override {
    if (m_docking) g_source_remove(m_docking);
  }

  Result<void> build(const TrayLayout& layout, std::function<void(const std::string&)> on_menu,
                     std::function<void(const TrayIconEvent&)> on_icon) override {
    if (auto r = m_xembed->build(layout, on_menu, on_icon); !r) return r;
    m_sni->set_shown_handler([this](bool shown) {
      m_sni_shown = shown;
      m_xembed->set_active(!shown);
      if (shown) end_docking();
      else if (m_built) await_docking();
      update();
    });
    m_xembed->set_shown_handler([this](bool docked) {
      if (docked) end_docking();
      else m_why = m_xembed->manager_present() ? "the tray manager let go of the icon" : "the tray manager ended";
      update();
    });
    if (auto r = m_sni->build(layout, std::move(on_menu), std::move(on_icon)); !r) {
      // An X11 panel's tray can still show the icon; only the host's half is lost.
      log_error("Tray", "the StatusNotifierItem could not be made (" + r.error().message +
                            "); only an XEmbed tray can show the icon");
      m_sni.reset();
    }
    m_sni_shown = m_sni && m_sni->shown();
    m_xembed->set_active(!m_sni_shown);
    if (!m_sni_shown) await_docking();
    m_shown = shown();
    m_built = true;
    tell_holder();
    return {};
  }

  Result<void> set_checked(const std::string& id, bool checked) override {
    return both([&](Tray& t) { return t.set_checked(id, checked); });
  }
  Result<void> set_notice(const std::optional<std::string>& text) override {
    return both([&](Tray& t) { return t.set_notice(text); });
  }

  bool shown() const override { return m_sni_shown || m_xembed->shown() || m_docking != 0; }
  void set_shown_handler(std::function<void(bool)> handler) override { m_on_shown = std::move(handler); }

 private:
  template <class F>
  Result<void> both(F&& f) {
    auto xembed = f(*m_xembed);
    if (!m_sni) return xembed;
    auto sni = f(*m_sni);
    return sni ? xembed : sni;
  }

  void update() {
    if (!m_built) return;
    tell_holder();
    if (shown() == m_shown) return;
    m_shown = !m_shown;
    if (m_on_shown) m_on_shown(m_shown);
  }

  // A tray manager runs but has not docked the icon yet: still counted as
  // shown while it docks it, so that the pages hear of no gap between two
  // trays nor of a missing icon at start; not beyond, as for a manager that
  // never docks it.
  void await_docking() {
    if (m_docking || m_xembed->shown() || !m_xembed->manager_present()) return;
    m_docking = g_timeout_add(kDockingMs, &HandoverTray::on_docking_over, this);
  }
  void end_docking() {
    if (!m_docking) return;
    g_source_remove(m_docking);
    m_docking = 0;
  }
  static gboolean on_docking_over(gpointer self) {
    auto* tray = static_cast<HandoverTray*>(self);
    tray->m_docking = 0;
    tray->m_why = "the tray manager did not take the icon";
    tray->update();
    return G_SOURCE_REMOVE;
  }

  // A line each time another tray, or none, holds the icon; none while a manager may still dock it.
  void tell_holder() {
    if (m_sni_shown && m_sni) m_log.held("in the StatusNotifierItem host " + m_sni->host_name());
    else if (m_xembed->shown()) m_log.held("in the XEmbed tray of " + m_xembed->manager_name());
    else if (!m_docking) m_log.none(m_why);
  }

  // The StatusNotifierItem has no host (why); a tray manager may still show the icon.
  void no_host(const std::string& why) {
    if (m_xembed->manager_present()) return;
    m_why = why;
    if (m_built) tell_holder();
  }

  std::unique_ptr<SniTray> m_sni;  // none when it could not be made
  std::unique_ptr<XembedTray> m_xembed;
  std::function<void(bool)> m_on_shown;
  TrayLog m_log;
  std::string m_why = "no tray host is running";  // why none holds the icon, when none does
  guint m_docking = 0;  // the timer while a manager docks the icon
  bool m_sni_shown = false;
  bool m_shown = false;
  bool m_built = false;
};

}  // namespace
}  // namespace mavo::platform::gtk

namespace mavo::platform {
std::unique_ptr<Tray> make_tray() { return std::make_unique<gtk::HandoverTray>(); }
}  // namespace mavo::platform
