// plugin:dialog and plugin:fs. The pages write exactly one kind of file: the one
// the user has just named in the save dialog. That path is admitted for one
// write by the page that asked; every other path is refused.
#include <map>
#include <mutex>

#include "plugins/args.h"
#include "plugins/plugins.h"
#include "plugins/store.h"

namespace mavo {
namespace {

class WriteAdmission {
 public:
  void admit(const std::string& window, const std::string& path) {
    std::lock_guard lock(m_mutex);
    m_paths[window] = path;
  }
  // True once for the admitted path, which is then used up.
  bool take(const std::string& window, const std::string& path) {
    std::lock_guard lock(m_mutex);
    auto it = m_paths.find(window);
    if (it == m_paths.end() || it->second != path) return false;
    m_paths.erase(it);
    return true;
  }

 private:
  std::mutex m_mutex;
  std::map<std::string, std::string> m_paths;
};

std::vector<platform::FileFilter> read_filters(const json& args) {
  std::vector<platform::FileFilter> out;
  const json* filters = arg(args, "filters");
  if (!filters || !filters->is_array()) return out;
  for (const auto& f : *filters) {
    if (!f.is_object()) continue;
    platform::FileFilter filter;
    filter.name = f.value("name", "");
    if (f.contains("extensions") && f["extensions"].is_array())
      for (const auto& e : f["extensions"]) {
        if (!e.is_string()) continue;
        std::string ext = e.get<std::string>();
        // Windows programs and shortcuts have Linux stand-ins: desktop entries and executables.
        if (ext == "exe" || ext == "lnk") filter.applications = true;
        else filter.extensions.push_back(ext);
      }
    out.push_back(std::move(filter));
  }
  return out;
}

json path_or_null(const std::optional<std::string>& path) { return path ? json(*path) : json(); }

}  // namespace

void register_dialog_and_fs_plugins(App& app, std::shared_ptr<platform::Dialogs> dialogs) {
  auto admission = std::make_shared<WriteAdmission>();
  auto& p = app.plugins();

  p.add_async("dialog", "open", [&app, dialogs](json args, CommandContext, Respond respond) {
    platform::OpenDialog dialog{args.is_object() ? args.value("title", "") : "", read_filters(args)};
    app.desktop().post_to_main([dialogs, dialog = std::move(dialog), respond] {
      dialogs->open_file(dialog, [respond](std::optional<std::string> path) { respond(Reply{path_or_null(path)}); });
    });
  });
  p.add_async("dialog", "save", [&app, dialogs, admission](json args, CommandContext ctx, Respond respond) {
    platform::SaveDialog dialog{args.is_object() ? args.value("defaultPath", "") : "", read_filters(args)};
    app.desktop().post_to_main([dialogs, admission, window = ctx.window, dialog = std::move(dialog), respond] {
      dialogs->save_file(dialog, [admission, window, respond](std::optional<std::string> path) {
        if (path) admission->admit(window, *path);
        respond(Reply{path_or_null(path)});
      });
    });
  });

  p.add_async("fs", "write_text_file", [admission](json args, CommandContext ctx, Respond respond) {
    auto path = text_arg(args, "path");
    if (!path) return respond(path.error());
    auto contents = text_arg(args, "contents");
    if (!contents) return respond(contents.error());
    if (!admission->take(ctx.window, *path))
      return respond(fail("Mavo may only write the file you have just chosen in the save dialog.", 403));
    auto written = write_atomically(*path, *contents);
    respond(written ? CallResult(Reply{}) : CallResult(written.error()));
  });
}

}  // namespace mavo
