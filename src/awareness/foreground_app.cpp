/*
 * Builds the record told about the window in front and decides whether it is excluded. User
 * entries must pass check_exclusions first, since make_settings adds them to the built-in list
 * without testing their size. make_record then takes a window and the settings, names the program,
 * looks for it among the exclusions and only then for keywords in the title, and keeps the title
 * if both the settings and the exclusion allow it. to_json gives the finished record its reply
 * form.
 */
#include "awareness/foreground_app.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <chrono>

#include "net/utf8.h"

namespace mavo::awareness {
namespace {

constexpr std::size_t kMaxEntries = 500;
constexpr std::size_t kMaxEntryBytes = 260;
constexpr std::size_t kTitleChars = 200;

const std::vector<std::string>& default_exes() {
  static const std::vector<std::string> list = {
      "keepass.exe",  "keepassxc.exe", "1password.exe", "bitwarden.exe", "lastpass.exe",
      "dashlane.exe", "lockapp.exe",   "logonui.exe",   "consent.exe",   "credentialuibroker.exe"};
  return list;
}

// A keyword is looked for anywhere in the lowered title, inside longer words too, so "bank" also
// finds "Embankment".
const std::vector<std::string>& keywords() {
  static const std::vector<std::string> list = {"password", "passcode", "bank",      "banking",   "login",
                                                "sign in",  "otp",      "inprivate", "incognito", "private browsing"};
  return list;
}

std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Names compare without letter case and without a final ".exe", so the
// Windows-style list matches this system's executables (keepassxc).
std::string bare_name(const std::string& name) {
  // KeePassXC.exe becomes keepassxc; a name without the ending is only lowered.
  std::string lower = ascii_lower(name);
  if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".exe") == 0) lower.resize(lower.size() - 4);
  return lower;
}

// Takes a code point up to U+10FFFF; each byte after the first holds six bits. U+00E9 gives C3 (C0
// | 3) and A9 (80 | 29).
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Unicode lower case of well-formed text, independent of the process locale.
std::string unicode_lower(const std::string& text) {
  // Made once and kept for the life of the process. When the system has no C.UTF-8 locale it is
  // null, and only A to Z are lowered.
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::string out;
  std::size_t pos = 0;
  char32_t c = 0;
  while (pos < text.size()) {
    if (!utf8::next(text, pos, c)) {
      // A byte that doesn't decode is copied as it stands, so the loop still moves on.
      out += text[pos++];
      continue;
    }
    char32_t lower = utf8 ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8))
                          : (c >= 'A' && c <= 'Z' ? c + 32 : c);
    append_utf8(out, lower);
  }
  return out;
}

// Counts characters, not bytes, so a cut doesn't split one: the first three of "été!" are five
// bytes. A byte that doesn't decode counts as one.
std::string first_chars(const std::string& text, std::size_t count) {
  std::size_t pos = 0, n = 0;
  char32_t c = 0;
  while (pos < text.size() && n < count) {
    if (!utf8::next(text, pos, c)) ++pos;
    ++n;
  }
  return text.substr(0, pos);
}

std::string file_name(const std::string& path) {
  auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Executables that run another program (an interpreter, a sandbox, a
// launcher): the window's class names the program instead. Bare names; an
// interpreter may carry its version (python3.11).
bool runs_another_program(const std::string& bare) {
  static const std::vector<std::string> exact = {"bwrap", "flatpak", "flatpak-spawn", "snap", "snap-confine",
                                                 "gjs", "gjs-console", "electron", "mono-sgen"};
  static const std::vector<std::string> versioned = {"python", "pythonw", "pypy", "java", "javaw",
                                                     "perl", "ruby", "node", "mono"};
  if (std::find(exact.begin(), exact.end(), bare) != exact.end()) return true;
  // Only digits and dots may follow the family name: python3.11 leaves 3.11 and matches, plain
  // java leaves nothing and matches, pythonista doesn't.
  return std::any_of(versioned.begin(), versioned.end(), [&](const std::string& family) {
    return bare.compare(0, family.size(), family) == 0 &&
           bare.find_first_not_of("0123456789.", family.size()) == std::string::npos;
  });
}

}  // namespace

json to_json(const ForegroundApp& app) {
  return json{{"exe", app.exe},
              {"title", app.title},
              {"pid", app.pid},
              {"excluded", app.excluded},
              {"at", app.at},
              {"name", app.name},
              {"nameFrom", app.name_from == NameFrom::window_class ? "windowClass" : "exe"}};
}

Result<void> check_exclusions(const std::vector<std::string>& entries) {
  if (entries.size() > kMaxEntries) return fail("Exclusion list is too long", 400);
  for (const auto& e : entries)
    if (e.size() > kMaxEntryBytes) return fail("Exclusion list is too long", 400);
  return {};
}

AwarenessSettings make_settings(bool include_titles, const std::vector<std::string>& user_entries) {
  AwarenessSettings s;
  s.include_titles = include_titles;
  s.excluded_exes = default_exes();
  // User entries come after the built-in ones and can't remove any of them.
  for (const auto& e : user_entries) s.excluded_exes.push_back(ascii_lower(utf8::trim_white_space(e)));
  s.title_keywords = keywords();
  return s;
}

ForegroundApp make_record(const platform::ForegroundWindow& window, const AwarenessSettings& settings,
                          std::uint64_t now) {
  ForegroundApp app;
  app.exe = utf8::decode_lossy(file_name(window.exe_path));
  app.pid = window.pid;
  const std::string title = utf8::decode_lossy(window.title);
  const std::string bare = bare_name(app.exe);
  // An unreadable owner (a sandbox's own process ids mean nothing here) is
  // named by its window too.
  if ((bare.empty() || runs_another_program(bare)) && !window.window_class.empty()) {
    app.name = utf8::decode_lossy(window.window_class);
    app.name_from = NameFrom::window_class;
  } else {
    app.name = app.exe;
  }
  // The shown name is tested as well as the executable: a python3.11 window with the class
  // keepassxc is excluded by the entry keepassxc.exe.
  const std::string bare_app = bare_name(app.name);
  const bool by_exe = std::any_of(settings.excluded_exes.begin(), settings.excluded_exes.end(), [&](const std::string& e) {
    const std::string entry = bare_name(e);
    return entry == bare || entry == bare_app;
  });
  bool by_title = false;
  if (!by_exe) {
    const std::string lower = unicode_lower(title);
    // Empty keywords are passed over, as an empty string is found in every title.
    for (const auto& k : settings.title_keywords)
      if (!k.empty() && lower.find(unicode_lower(k)) != std::string::npos) {
        by_title = true;
        break;
      }
  }
  app.excluded = by_exe || by_title;
  // The keyword test above reads the title even when titles are off; the record's title stays
  // empty then, and for an excluded window.
  if (settings.include_titles && !app.excluded) app.title = first_chars(title, kTitleChars);
  app.at = now;
  return app;
}

std::uint64_t now_ms() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // A clock set before 1970 gives 0, since the cast would turn a negative count into a huge one.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace mavo::awareness
