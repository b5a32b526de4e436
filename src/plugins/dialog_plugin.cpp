// plugin:dialog. The pages have exactly one kind of file written: the one the
// user has just named in the save dialog. That path is admitted for one write,
// the data export's; every other path is refused.
#include <filesystem>

#include "core/paths.h"
#include "core/text.h"
#include "plugins/args.h"
#include "plugins/chosen_file.h"
#include "plugins/plugins.h"

namespace mavo {
namespace {

// GTK builds every filter on the main thread, which both windows share: a
// thousand of them hold her and the panel for seconds. Mavo asks for one.
constexpr std::size_t kMaxFilters = 20;
constexpr std::size_t kMaxExtensions = 20;
constexpr std::size_t kMaxFilterName = 100;
constexpr std::size_t kMaxExtension = 32;
// GTK lays a title out on that thread as well (a page's title of 10 MB held
// both windows for seconds); Mavo's own is a few words. A path longer than the
// system takes is no path.
constexpr std::size_t kMaxTitle = 200;
constexpr std::size_t kMaxDefaultPath = 4096;
// Where the temporaries of a chosen file are noted until they have their name.
constexpr const char* kUnfinishedRecord = "unfinished-files";

// Optional arguments: absent or null means not given; any other wrong type is
// refused like every other argument.
Result<std::string> opt_text(const json& args, const char* key) {
  const json* v = arg(args, key);
  if (!v || v->is_null()) return std::string();
  if (!v->is_string()) return fail(std::string("The call needs a text value for ") + key + ".", 400);
  return v->get<std::string>();
}

Result<void> opt_bool(const json& args, const char* key) {
  const json* v = arg(args, key);
  if (v && !v->is_null() && !v->is_boolean()) return fail(std::string("The call needs true or false for ") + key + ".", 400);
  return {};
}

Result<std::vector<platform::FileFilter>> read_filters(const json& args) {
  std::vector<platform::FileFilter> out;
  const json* filters = arg(args, "filters");
  if (!filters || filters->is_null()) return out;
  const Error bad = fail("The call needs filters as a list of {name, extensions}.", 400);
  if (!filters->is_array()) return bad;
  if (filters->size() > kMaxFilters)
    return fail("The dialog takes at most " + std::to_string(kMaxFilters) + " file types.", 400);
  for (const auto& f : *filters) {
    if (!f.is_object()) return bad;
    platform::FileFilter filter;
    auto name = opt_text(f, "name");
    if (!name) return bad;
    if (characters(*name) > kMaxFilterName)
      return fail("A file type's name in the dialog may be at most " + std::to_string(kMaxFilterName) + " characters long.", 400);
    filter.name = *name;
    const json* extensions = arg(f, "extensions");
    if (extensions && !extensions->is_null()) {
      if (!extensions->is_array()) return bad;
      if (extensions->size() > kMaxExtensions)
        return fail("A file type in the dialog takes at most " + std::to_string(kMaxExtensions) + " extensions.", 400);
      for (const auto& e : *extensions) {
        if (!e.is_string()) return bad;
        std::string ext = e.get<std::string>();
        if (characters(ext) > kMaxExtension)
          return fail("An extension in the dialog may be at most " + std::to_string(kMaxExtension) + " characters long.", 400);
        // Windows programs and shortcuts have Linux stand-ins: desktop entries and executables.
        if (ext == "exe" || ext == "lnk") filter.applications = true;
        else filter.extensions.push_back(ext);
      }
    }
    out.push_back(std::move(filter));
  }
  return out;
}

json path_or_null(const std::optional<std::string>& path) { return path ? json(*path) : json(); }

}  // namespace

void register_dialog_plugin(App& app, std::shared_ptr<platform::Dialogs> dialogs) {
  // Shared with the data export, which the host writes to the chosen file itself.
  auto admission = std::make_shared<ChosenFiles>(
      std::make_shared<UnfinishedFiles>(std::filesystem::path(paths::app_data_dir()) / kUnfinishedRecord));
  // What a process killed while it wrote left beside a chosen file goes now,
  // off the main thread: the windows are not made yet.
  admission->sweep_later(app.runtime());
  app.states().manage(admission);
  auto& p = app.plugins();

  p.add_async("dialog", "open", [&app, dialogs](json args, CommandContext, Respond respond) {
    auto title = opt_text(args, "title");
    if (!title) return respond(title.error());
    if (characters(*title) > kMaxTitle)
      return respond(fail("The dialog's title may be at most " + std::to_string(kMaxTitle) + " characters long.", 400));
    auto filters = read_filters(args);
    if (!filters) return respond(filters.error());
    for (const char* flag : {"multiple", "directory"})
      if (auto ok = opt_bool(args, flag); !ok) return respond(ok.error());
    platform::OpenDialog dialog{*title, std::move(filters.value())};
    app.desktop().post_to_main([dialogs, dialog = std::move(dialog), respond] {
      dialogs->open_file(dialog, [respond](std::optional<std::string> path) { respond(Reply{path_or_null(path)}); });
    });
  });
  p.add_async("dialog", "save", [&app, dialogs, admission](json args, CommandContext ctx, Respond respond) {
    auto default_path = opt_text(args, "defaultPath");
    if (!default_path) return respond(default_path.error());
    if (default_path->size() > kMaxDefaultPath)
      return respond(fail("The suggested path may be at most " + std::to_string(kMaxDefaultPath) + " bytes long.", 400));
    auto filters = read_filters(args);
    if (!filters) return respond(filters.error());
    platform::SaveDialog dialog{*default_path, std::move(filters.value())};
    app.desktop().post_to_main([dialogs, admission, window = ctx.window, dialog = std::move(dialog), respond] {
      dialogs->save_file(dialog, [admission, window, respond](std::optional<std::string> path) {
        if (path) admission->admit(window, *path);
        respond(Reply{path_or_null(path)});
      });
    });
  });
}

}  // namespace mavo
