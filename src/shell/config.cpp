/*
 * Turns two compiled-in JSON tables into an AppConfig and answers permission questions from it.
 * generate_context flattens the grants into strings joined with bars, and allows joins its
 * arguments the same way to look them up, so the order of the parts must stay the same in both.
 * The questions only read the filled config, and whatever matches no entry is refused.
 */
#include "shell/config.h"

#include "core/json.h"

namespace mavo {

const platform::WindowSetup* AppConfig::window(const std::string& label) const {
  for (const auto& w : windows)
    if (w.label == label) return &w;
  return nullptr;
}

bool AppConfig::allows(const std::string& window, const std::string& plugin, const std::string& op) const {
  bool known = false;
  for (const auto& w : granted_windows) known = known || w == window;
  // A grant for one window counts only when that window is in granted_windows too. For plugin
  // "event" and op "emit" in window "companion" the keys are "event|emit" and
  // "companion|event|emit".
  return known && (granted.count(plugin + "|" + op) > 0 || granted_in_window.count(window + "|" + plugin + "|" + op) > 0);
}

bool AppConfig::opener_allows(const std::string& url) const {
  for (const auto& pattern : opener_scope) {
    // Patterns are a scheme followed by "://*".
    auto star = pattern.find('*');
    std::string prefix = pattern.substr(0, star);
    if (url.size() > prefix.size() && url.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

Result<AppConfig> generate_context() {
  try {
    json a = json::parse(generated::app_json);
    json c = json::parse(generated::capabilities_json);
    AppConfig cfg;
    // at() throws on a missing key and a conversion throws on a wrong type; the catch below turns
    // either into the error result, so no half-filled config gets out. value() forgives only a
    // missing key.
    cfg.product_name = a.at("productName");
    cfg.version = a.at("version");
    cfg.identifier = a.at("identifier");
    cfg.description = a.value("description", "");
    cfg.package_name = a.value("packageName", "");
    cfg.icon_png = generated::icon_png();
    for (const auto& w : a.at("windows")) {
      platform::WindowSetup s;
      s.label = w.at("label");
      s.url = "mavo://localhost/" + w.at("url").get<std::string>();
      s.title = w.at("title");
      s.width = w.at("width");
      s.height = w.at("height");
      s.min_width = w.at("minWidth");
      s.min_height = w.at("minHeight");
      s.centered = w.at("center");
      s.transparent = w.at("transparent");
      s.decorations = w.at("decorations");
      s.shadow = w.at("shadow");
      s.always_on_top = w.at("alwaysOnTop");
      s.skip_taskbar = w.at("skipTaskbar");
      s.resizable = w.at("resizable");
      s.focused = w.at("focus");
      s.visible = w.at("visible");
      s.file_drop = w.at("dragDropEnabled");
      s.icon_png = cfg.icon_png;
      cfg.windows.push_back(std::move(s));
    }
    for (const auto& d : a.at("security").at("csp")) cfg.csp.emplace_back(d.at(0), d.at(1));
    cfg.granted_windows = c.at("windows").get<std::vector<std::string>>();
    for (const auto& [plugin, ops] : c.at("grants").items())
      for (const auto& op : ops) cfg.granted.insert(plugin + "|" + op.get<std::string>());
    if (c.contains("windowGrants"))
      for (const auto& [window, grants] : c.at("windowGrants").items())
        for (const auto& [plugin, ops] : grants.items())
          for (const auto& op : ops) cfg.granted_in_window.insert(window + "|" + plugin + "|" + op.get<std::string>());
    cfg.opener_scope = c.at("openerUrlScope").get<std::vector<std::string>>();
    return cfg;
  } catch (const std::exception& e) {
    return fail(std::string("the generated configuration is malformed: ") + e.what());
  }
}

}  // namespace mavo
