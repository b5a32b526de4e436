// The tray Mavo uses on Linux: the StatusNotifierItem while a host of those
// runs, else the XEmbed tray of an X11 panel, handed back and forth as hosts
// and tray managers come and go. Both are built from the one menu list and
// get every check mark, so whichever shows the icon shows the same menu.
#include "core/log.h"
#include "platform/linux/trays.h"

namespace mavo::platform::gtk {
namespace {

class HandoverTray final : public Tray {
 public:
  HandoverTray()
      : m_sni(make_sni_tray([this](const std::string& why) { no_host(why); })), m_xembed(make_xembed_tray()) {}

  Result<void> build(const TrayLayout& layout, std::function<void(const std::string&)> on_menu,
                     std::function<void(const TrayIconEvent&)> on_icon) override {
    if (auto r = m_xembed->build(layout, on_menu, on_icon); !r) return r;
    m_sni->set_shown_handler([this](bool shown) {
      m_sni_shown = shown;
      m_xembed->set_active(!shown);
      update();
    });
    m_xembed->set_shown_handler([this](bool) {
      update();
      if (!shown()) say("no tray host is running");
    });
    if (auto r = m_sni->build(layout, std::move(on_menu), std::move(on_icon)); !r) return r;
    m_sni_shown = m_sni->shown();
    m_xembed->set_active(!m_sni_shown);
    m_shown = m_sni_shown || m_xembed->shown();
    m_built = true;
    return {};
  }

  Result<void> set_checked(const std::string& id, bool checked) override {
    auto sni = m_sni->set_checked(id, checked);
    auto xembed = m_xembed->set_checked(id, checked);
    return sni ? xembed : sni;
  }

  bool shown() const override { return m_sni_shown || m_xembed->shown(); }
  void set_shown_handler(std::function<void(bool)> handler) override { m_on_shown = std::move(handler); }

 private:
  void update() {
    if (!m_built || shown() == m_shown) return;
    m_shown = !m_shown;
    if (m_on_shown) m_on_shown(m_shown);
  }

  // The StatusNotifierItem has no host; a tray manager may still show the icon.
  void no_host(const std::string& why) {
    if (!m_xembed->manager_present()) say(why);
  }

  // Once per process, whatever the reason: the program runs on without a tray.
  void say(const std::string& why) {
    if (m_said) return;
    m_said = true;
    log_error("Tray", "no tray icon: " + why + "; Mavo runs without it (a second launch opens the panel)");
  }

  std::unique_ptr<Tray> m_sni;
  std::unique_ptr<XembedTray> m_xembed;
  std::function<void(bool)> m_on_shown;
  bool m_sni_shown = false;
  bool m_shown = false;
  bool m_built = false;
  bool m_said = false;
};

}  // namespace
}  // namespace mavo::platform::gtk

namespace mavo::platform {
std::unique_ptr<Tray> make_tray() { return std::make_unique<gtk::HandoverTray>(); }
}  // namespace mavo::platform
