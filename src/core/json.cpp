/*
 * Parses page text in two passes before the parser sees it. The first measures the nesting and
 * refuses text that is too deep; the second copies the text, replacing surrogate escapes that have
 * no partner. Everything else is copied unchanged, so malformed JSON still fails in json::parse.
 */
#include "core/json.h"

namespace mavo {
namespace {

// Gives -1 for a short or non-hex run, which lies outside both surrogate ranges, so the caller
// leaves that escape for the parser to reject.
int hex4(std::string_view s, size_t at) {
  if (at + 4 > s.size()) return -1;
  int v = 0;
  for (size_t i = at; i < at + 4; ++i) {
    char c = s[i];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// The deepest nesting of arrays and objects, brackets inside strings aside;
// stops counting once past the limit.
int nesting_depth(std::string_view s) {
  int depth = 0, deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest && (deepest = depth) > kMaxJsonDepth) return deepest;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

json parse_page_json(std::string_view text) {
  if (nesting_depth(text) > kMaxJsonDepth) throw JsonTooDeep();
  std::string fixed;
  fixed.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      fixed += text[i];
      continue;
    }
    if (text[i + 1] != 'u') {  // any other escape: copy both characters
      fixed.append(text.substr(i, 2));
      ++i;
      continue;
    }
    int unit = hex4(text, i + 2);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      int low = (i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u') ? hex4(text, i + 8) : -1;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        fixed.append(text.substr(i, 12));
        i += 11;
      } else {
        fixed += "\\ufffd";
        i += 5;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      fixed += "\\ufffd";
      i += 5;
    } else {
      fixed.append(text.substr(i, 2));
      ++i;
    }
  }
  return json::parse(fixed);
}

}  // namespace mavo
