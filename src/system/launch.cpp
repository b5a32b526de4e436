/*
 * Finds and starts the Ollama server, opens applications from the user's approved list, and
 * registers the page commands for both. A start walks the folders of PATH and the usual ones,
 * takes the first executable file found there, and watches it briefly under a lock that concurrent
 * starts share. An approved application is looked up in the settings at each call, and the stored
 * path is what gets opened. The registration code binds these functions to one launcher and one
 * OllamaStarts, which the command handlers keep alive by shared ownership.
 */
#include "system/launch.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

#include "core/log.h"
#include "core/run_state.h"
#include "net/utf8.h"
#include "plugins/store.h"
#include "shell/guarded.h"

namespace mavo {
namespace {

// Compares byte by byte. The casts to unsigned char are needed because std::tolower is undefined
// for a negative char, which bytes of 0x80 and above can be.
bool iequals(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Starts wait for each other; a few more calls wait behind the one watched.
constexpr LongKind kStartWork{"ollama_start", 1, 4};

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A line a program wrote, as plain text for a sentence: terminal escapes and
// other control characters gone, ill-formed bytes replaced, cut to a length.
std::string plain_line(const std::string& raw) {
  constexpr std::size_t kMax = 200;  // the whole sentence stays within the bridge's 300 bytes
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c == 0x1B) {  // an escape sequence: ESC [ parameters final, or ESC and one character
      if (i + 1 < raw.size() && raw[i + 1] == '[') {
        // Stops on the final byte, which the loop's own ++i then passes: for ESC [ 3 1 m, i goes
        // from 0 to 2, then to 4 at the m. A sequence with no final byte swallows the rest of the
        // line.
        i += 2;
        while (i < raw.size() && !(raw[i] >= 0x40 && raw[i] <= 0x7E)) ++i;
      } else {
        ++i;
      }
      continue;
    }
    if (c < 0x20 || c == 0x7F) {
      if (c == '\t') text += ' ';
      continue;
    }
    text += static_cast<char>(c);
  }
  // Decoding comes before measuring because a replacement character can be longer than the byte it
  // replaces. Trimming comes last so that spaces made from tabs at the ends go too.
  text = utf8::trim_white_space(utf8::decode_lossy(text));
  if (text.size() <= kMax) return text;
  std::size_t cut = 0;
  char32_t ch = 0;
  // Moves cut from one character boundary to the next while it stays within kMax, so no character
  // is split. With 199 ASCII bytes followed by a three-byte character, at jumps from 199 to 202
  // and cut stays at 199.
  for (std::size_t at = 0; at < text.size() && utf8::next(text, at, ch) && at <= kMax;) cut = at;
  return text.substr(0, cut) + "\u2026";
}

std::string ended_at_once(const platform::WatchedStart::End& end) {
  std::string sentence = "Ollama stopped as soon as it started (";
  // A signal takes precedence over an exit status; with neither set, the sentence says exit status
  // 0.
  sentence += end.signal ? "ended by signal " + std::to_string(*end.signal)
                         : "exit status " + std::to_string(end.exit_status.value_or(0));
  sentence += ")";
  const std::string line = plain_line(end.last_line);
  if (line.empty()) return sentence + ".";
  sentence += ": " + line;
  // Closes the sentence only if the program's line did not: "(exit status 1): no space left" gains
  // a full stop, "(exit status 1): Failed!" does not.
  if (const char last = sentence.back(); last != '.' && last != '!' && last != '?') sentence += ".";
  return sentence;
}

}  // namespace

std::vector<std::string> ollama_folders(const std::string& path_env) {
  std::vector<std::string> folders;
  // Normalizes before comparing, so "/usr/bin/" and "/usr/bin" count as one folder and the first
  // position is kept. A lone "/" survives the stripping.
  auto add = [&folders](std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir.empty() || dir[0] != '/') return;
    if (std::find(folders.begin(), folders.end(), dir) == folders.end()) folders.push_back(dir);
  };
  size_t start = 0;
  // The <= lets an empty piece at the very end be seen, which add drops; when end reaches the
  // size, start becomes size + 1 and the loop stops. "/a/:bin:/a" yields "/a", followed by the
  // usual folders.
  while (start <= path_env.size()) {
    size_t end = path_env.find(':', start);
    if (end == std::string::npos) end = path_env.size();
    add(path_env.substr(start, end - start));
    start = end + 1;
  }
  for (const char* usual : {"/usr/local/bin", "/usr/bin", "/opt/ollama/bin"}) add(usual);
  return folders;
}

Result<bool> ollama_start(platform::Launcher& launcher, OllamaStarts& starts, const std::string& path_env,
                          bool look_only) {
  for (const auto& dir : ollama_folders(path_env)) {
    std::string candidate = dir + "/ollama";
    if (launcher.kind(candidate) != platform::FileKind::Regular || !launcher.executable(candidate)) continue;
    // Answers before the lock is taken, so a look never waits behind a start being watched.
    if (look_only) return true;
    // Held through the whole watch. A second caller waits here, then finds the running flag of the
    // first one's server and returns true without starting another.
    std::lock_guard lock(starts.mutex);
    if (starts.running && *starts.running) return true;
    // The first usable candidate decides the outcome: if it fails to start or ends early, later
    // folders are not tried.
    auto started = launcher.spawn_watched(candidate, {"serve"}, starts.watch);
    if (!started) return fail("Couldn't start Ollama: " + started.error().message);
    if (started->ended) {
      const std::string why = ended_at_once(*started->ended);
      log_error("ollama_start", why);
      return fail(why);
    }
    // Reached only by a server that outlived the watch, so a failed start leaves the earlier flag
    // and the run state as they were.
    starts.running = started->running;
    run_state().server_started(started->pid);
    return true;
  }
  return false;
}

Result<void> launch_approved_app(platform::Launcher& launcher, const SettingsReader& settings,
                                 const std::string& path) {
  auto stored = settings();
  if (!stored) return stored.error();
  const json& root = stored.value();
  static const json::json_pointer apps_at("/tools/approvedApps");
  // The match ignores case, as the list's paths were chosen on a system where
  // case does not count; what runs is the file the user approved, never the
  // requested spelling (another file on a case-sensitive system).
  std::optional<std::string> approved;
  // A missing or oddly shaped list counts as an empty one and leads to the 403 below. Entries that
  // lack a text path are skipped, and the first match wins.
  if (root.is_object() && root.contains(apps_at) && root[apps_at].is_array()) {
    for (const auto& entry : root[apps_at])
      if (!approved && entry.is_object() && entry.contains("path") && entry["path"].is_string() &&
          iequals(entry["path"].get<std::string>(), path))
        approved = entry["path"].get<std::string>();
  }
  if (!approved) return fail("That app isn't in your approved list.", 403);
  const std::string& app = *approved;

  // Desktop entries take the place of shortcuts here, executables that of .exe files.
  const std::string name = lower(app);
  const bool desktop_entry = name.ends_with(".desktop");
  const auto kind = launcher.kind(app);
  // Only a regular file without execute permission gets the 400; a missing path or a folder falls
  // through to the 404. A desktop entry needs no execute permission, as it is opened through the
  // launcher and not run itself.
  if (!desktop_entry && kind == platform::FileKind::Regular && !launcher.executable(app))
    return fail("Only .exe or shortcut (.lnk) files can be approved.", 400);
  if (kind != platform::FileKind::Regular) return fail("The approved app was not found at its saved location.", 404);
  return desktop_entry ? launcher.open_desktop_entry(app) : launcher.spawn_detached(app, {});
}

std::string app_display_name(const platform::Launcher& launcher, const std::string& path) {
  const std::string file = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  if (!lower(file).ends_with(".desktop")) return file;
  if (auto name = launcher.desktop_entry_name(path)) return *name;
  // Cuts by length, so the suffix goes whatever its case: "Foo.Desktop" becomes "Foo" when the
  // entry gives no name.
  return file.substr(0, file.size() - std::string(".desktop").size());
}

SettingsReader store_settings_reader(App& app) {
  // Looks the store up at each call, so a store opened after registration is still found. The
  // reader holds app by reference and must not outlive it.
  return [&app]() -> Result<json> {
    auto store = app.states().get<StoreState>();
    if (!store) return fail("The settings store isn't open.");
    return store->value_at("/settings");
  };
}

void register_launch_commands(App& app, const platform::Services& services,
                              std::shared_ptr<const std::atomic<bool>> handed_server) {
  register_launch_commands(app, services, store_settings_reader(app), std::move(handed_server));
}

void register_launch_commands(App& app, const platform::Services& services, SettingsReader settings,
                              std::shared_ptr<const std::atomic<bool>> handed_server) {
  auto launcher = services.launcher;
  // One instance for all calls of the command; its mutex and running flag would be useless if each
  // call had its own.
  auto starts = std::make_shared<OllamaStarts>();
  starts->running = std::move(handed_server);
  // A start is watched for a few seconds: never on the main loop, nor on one
  // of the runtime's tasks.
  app.dispatcher().set_async("ollama_start", [&app, launcher, starts](Args args, CommandContext, Respond respond) {
    const char* path = std::getenv("PATH");
    const bool look_only = args.has("lookOnly") && args.boolean("lookOnly");
    // Owns copies of all it uses, because it may run on another thread after this handler has
    // returned.
    auto answer = [launcher, starts, path = std::string(path ? path : ""), look_only, respond] {
      respond(guarded("ollama_start", [&]() -> CallResult {
        auto started = ollama_start(*launcher, *starts, path, look_only);
        if (!started) return started.error();
        return Reply{started.value()};
      }));
    };
    if (look_only) return answer();
    // When the work is refused, answer never runs, so the reply has to be given here.
    if (!app.runtime().spawn_long(kStartWork, answer))
      respond(fail("Ollama is still being started; try again in a moment.", 503));
  });
  app.dispatcher().set_sync("app_display_name", [launcher](const Args& args, CommandContext&) -> CallResult {
    return Reply{json(app_display_name(*launcher, args.text("path")))};
  });
  app.dispatcher().set_sync("launch_approved_app",
                            [launcher, settings](const Args& args, CommandContext&) -> CallResult {
                              auto done = launch_approved_app(*launcher, settings, args.text("path"));
                              if (!done) return done.error();
                              return Reply{};
                            });
}

}  // namespace mavo
