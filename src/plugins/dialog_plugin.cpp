// plugin:dialog and plugin:fs. The pages write exactly one kind of file: the one
// the user has just named in the save dialog. That path is admitted for one
// write, by the page that asked or by the host for it; every other path is refused.
#include "plugins/args.h"
#include "plugins/chosen_file.h"
#include "plugins/plugins.h"

namespace mavo {
namespace {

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
  for (const auto& f : *filters) {
    if (!f.is_object()) return bad;
    platform::FileFilter filter;
    auto name = opt_text(f, "name");
    if (!name) return bad;
    filter.name = *name;
    const json* extensions = arg(f, "extensions");
    if (extensions && !extensions->is_null()) {
      if (!extensions->is_array()) return bad;
      for (const auto& e : *extensions) {
        if (!e.is_string()) return bad;
        std::string ext = e.get<std::string>();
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

void register_dialog_and_fs_plugins(App& app, std::shared_ptr<platform::Dialogs> dialogs) {
  // Shared with the data export, which the host writes to the chosen file itself.
  auto admission = std::make_shared<ChosenFiles>();
  app.states().manage(admission);
  auto& p = app.plugins();

  p.add_async("dialog", "open", [&app, dialogs](json args, CommandContext, Respond respond) {
    auto title = opt_text(args, "title");
    if (!title) return respond(title.error());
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

  p.add_async("fs", "write_text_file", [&app, admission](json args, CommandContext ctx, Respond respond) {
    auto path = text_arg(args, "path");
    if (!path) return respond(path.error());
    auto contents = text_arg(args, "contents");
    if (!contents) return respond(contents.error());
    auto file = admission->take(ctx.window, *path);
    if (!file) return respond(file.error());
    app.runtime().spawn_blocking(
        [file = std::shared_ptr<ChosenFile>(std::move(file.value())), contents = std::move(contents.value()), respond] {
          auto written = file->write(contents);
          auto done = written ? file->finish() : Result<std::uint64_t>(written.error());
          respond(done ? CallResult(Reply{}) : CallResult(done.error()));
        });
  });
}

}  // namespace mavo
