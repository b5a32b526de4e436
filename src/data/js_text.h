#pragma once
// Text as the pages' script writes it, for files the host writes in their
// place: numbers as JavaScript turns them into text and back, and JSON laid
// out as JSON.stringify(value, null, 2) lays it out.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace mavo::data {

// String(n) in JavaScript: "1.5", "1e+21", "-0" as "0", "NaN", "Infinity".
std::string js_number_text(double n);
// Number(text) in JavaScript: white space around is ignored, "" is 0,
// "0x1f", "0o17", "0b11" and "Infinity" are read, anything else is NaN.
double js_text_number(std::string_view text);
// String(value) in JavaScript of a parsed JSON value: lists joined with ",",
// objects "[object Object]".
std::string js_string_of(const json& value);

// Appends JSON to a string in the layout of JSON.stringify(value, null, 2).
class PrettyJson {
 public:
  explicit PrettyJson(std::string& out) : m_out(out) {}

  void open_object() { open('{'); }
  void open_array() { open('['); }
  // Closes the innermost object or list; an empty one is written "{}" or "[]".
  void close();
  // The next member of the open object.
  void key(std::string_view name);
  void null();
  void boolean(bool value);
  // Not finite: null, as JSON.stringify writes it.
  void number(double value);
  void integer(std::int64_t value);
  void string(std::string_view text);

 private:
  struct Open {
    char kind;
    bool empty = true;
  };
  void open(char kind);
  void item();  // before a value: its place in an open list
  void newline(std::size_t depth);

  std::string& m_out;
  std::vector<Open> m_open;
  bool m_after_key = false;
};

// A JSON string literal as JSON.stringify writes it; bytes that are not UTF-8
// become U+FFFD, as the host's JSON text turns them for a page.
void append_json_string(std::string& out, std::string_view text);

}  // namespace mavo::data
