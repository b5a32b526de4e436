/*
 * Parses shortcut text such as "Ctrl+Shift+K" into a KeyCombo. The text is split at plus signs;
 * every part but the last must name a modifier, the last must name a key, and one bad part rejects
 * the whole text. Names match in either case and come back in a single spelling, so different ways
 * of writing a combination compare equal.
 */
#include "plugins/accelerator.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "core/text.h"

namespace mavo {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values, so each byte is passed as unsigned char.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Expects lower-case text without surrounding spaces. "command" alone is Super, while
// "commandorcontrol" is Ctrl.
std::optional<unsigned> modifier(const std::string& t) {
  using namespace platform;
  if (t == "commandorcontrol" || t == "cmdorctrl" || t == "commandorctrl" || t == "cmdorcontrol") return kCtrl;
  if (t == "control" || t == "ctrl") return kCtrl;
  if (t == "shift") return kShift;
  if (t == "alt" || t == "option" || t == "altgr") return kAlt;
  if (t == "super" || t == "meta" || t == "command" || t == "cmd") return kSuper;
  return std::nullopt;
}

std::optional<std::string> key_name(std::string_view raw) {
  std::string t = lower(raw);
  // The web's key codes ("KeyK", "Digit5") name the same keys.
  if (t.size() == 4 && t.starts_with("key") && std::isalpha(static_cast<unsigned char>(t[3]))) t = t.substr(3);
  if (t.size() == 6 && t.starts_with("digit") && std::isdigit(static_cast<unsigned char>(t[5]))) t = t.substr(5);
  // Also takes what the lines above cut down: "KeyK" arrives here as "k" and leaves as "K".
  if (t.size() == 1) {
    unsigned char c = static_cast<unsigned char>(t[0]);
    if (std::isalpha(c)) return std::string(1, static_cast<char>(std::toupper(c)));
    if (std::isdigit(c)) return t;
    if (std::string_view("-=,./;'[]\\`+").find(t[0]) != std::string_view::npos) return t;
    return std::nullopt;
  }
  // A lone "f" has already returned as a letter. The number is rebuilt, so "F05" becomes "F5";
  // "F25" is refused.
  if (t.size() >= 2 && t[0] == 'f' && std::all_of(t.begin() + 1, t.end(), ::isdigit)) {
    int n = std::stoi(t.substr(1));
    if (n >= 1 && n <= 24) return "F" + std::to_string(n);
    return std::nullopt;
  }
  static const std::vector<std::pair<std::vector<std::string>, std::string>> names = {
      {{"space"}, "Space"},
      {{"enter", "return"}, "Enter"},
      {{"tab"}, "Tab"},
      {{"escape", "esc"}, "Escape"},
      {{"backspace"}, "Backspace"},
      {{"delete", "del"}, "Delete"},
      {{"insert"}, "Insert"},
      {{"home"}, "Home"},
      {{"end"}, "End"},
      {{"pageup"}, "PageUp"},
      {{"pagedown"}, "PageDown"},
      {{"up", "arrowup"}, "Up"},
      {{"down", "arrowdown"}, "Down"},
      {{"left", "arrowleft"}, "Left"},
      {{"right", "arrowright"}, "Right"},
      {{"plus"}, "+"},
      {{"minus"}, "-"},
      {{"equal"}, "="},
      {{"comma"}, ","},
      {{"period"}, "."},
      {{"slash"}, "/"},
      {{"semicolon"}, ";"},
      {{"quote"}, "'"},
      {{"bracketleft"}, "["},
      {{"bracketright"}, "]"},
      {{"backslash"}, "\\"},
      {{"backquote"}, "`"},
  };
  // Spelled-out punctuation ends up as the same character the single-character branch returns:
  // "Ctrl+Plus" equals "Ctrl++".
  for (const auto& [aliases, name] : names)
    if (std::find(aliases.begin(), aliases.end(), t) != aliases.end()) return name;
  return std::nullopt;
}

}  // namespace

Result<platform::KeyCombo> parse_accelerator(std::string_view text) {
  auto bad = [&] {
    return fail("The shortcut \"" + shorten(text, kQuotedNameBytes) + "\" is not a valid key combination.", 400);
  };
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // After a trailing separator start equals the size, and the empty last part must still be
  // pushed: otherwise "A+" would be read as "A".
  while (start <= text.size()) {
    auto plus = text.find('+', start);
    // A "+" right after a separator is the plus key itself ("Ctrl++").
    if (plus == start && plus != std::string_view::npos && plus + 1 == text.size()) plus = std::string_view::npos;
    if (plus == std::string_view::npos) {
      parts.push_back(text.substr(start));
      break;
    }
    parts.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
  platform::KeyCombo combo;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    // Empty text is refused here too, since the split gives at least one part.
    if (part.empty()) return bad();
    if (i + 1 < parts.size()) {
      auto m = modifier(lower(part));
      if (!m) return bad();
      // Repeated modifiers merge into one bit, so "Ctrl+Control+A" equals "Ctrl+A".
      combo.modifiers |= *m;
      continue;
    }
    auto key = key_name(part);
    // A modifier on its own fails here: in "Shift" the last part is looked up as a key.
    if (!key) return bad();
    combo.key = *key;
  }
  return combo;
}

}  // namespace mavo
