/*
 * Reproduces in C++ how JavaScript turns numbers into text, text into numbers and values into
 * strings, and how JSON.stringify lays out a document with an indent of two. The conversions are
 * plain functions without shared state. decode() reads UTF-8 for both the trimming of spaces and
 * the escaping of strings. PrettyJson appends to a string and keeps a stack of open lists and
 * objects, from which it decides on commas and line breaks; in an object, a key has to come before
 * each value.
 */
#include "data/js_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace mavo::data {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The code point that starts at text[i] and its length; {0, 0} for bytes that are not UTF-8.
std::pair<char32_t, std::size_t> decode(std::string_view text, std::size_t i) {
  // The caller has to pass an i inside the text, since the first byte is read before any length is
  // checked.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = byte(i);
  std::size_t length;
  char32_t cp;
  // Limits for the second byte. Narrowing them after certain first bytes rejects overlong forms,
  // surrogates and values above 10FFFF, which the bit pattern alone would let through.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b < 0x80) return {b, 1};
  if (b >= 0xC2 && b <= 0xDF) length = 2, cp = b & 0x1F;
  else if (b >= 0xE0 && b <= 0xEF) {
    length = 3, cp = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4, cp = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return {0, 0};
  }
  if (i + length > text.size()) return {0, 0};
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char c = byte(i + k);
    if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return {0, 0};
    // Each further byte adds six bits: E2 82 AC starts with 2, becomes 0x82 and then 0x20AC, the
    // euro sign.
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, length};
}

// WhiteSpace and LineTerminator of the language.
bool js_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
         cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

std::string_view trim_js_space(std::string_view text) {
  for (;;) {
    if (text.empty()) return text;
    auto [cp, length] = decode(text, 0);
    if (length == 0 || !js_space(cp)) break;
    text.remove_prefix(length);
  }
  for (;;) {
    if (text.empty()) return text;
    // The last code point starts at the last byte that is not a continuation byte.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    auto [cp, length] = decode(text, start);
    // The length must reach exactly to the end. For a space followed by a stray continuation byte
    // the search lands on the space, whose length of 1 falls short, and nothing is trimmed.
    if (length == 0 || start + length != text.size() || !js_space(cp)) break;
    text.remove_suffix(length);
  }
  return text;
}

double radix_number(std::string_view digits, int radix) {
  if (digits.empty()) return std::nan("");
  double value = 0;
  for (char c : digits) {
    // 99 stands for no digit at all and fails the test for each radix used here, as the digit 2
    // does in 0b12.
    int d = is_digit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : 99;
    if (d >= radix) return std::nan("");
    value = value * radix + d;
  }
  return value;
}

// StrUnsignedDecimalLiteral: digits [. digits] or . digits, then an optional exponent.
bool decimal_literal(std::string_view s) {
  // Checks the whole form beforehand, because from_chars would also accept words such as inf and
  // stop quietly at the first foreign character. 5. and .5 pass; a lone point, 1e and 12px do not.
  std::size_t i = 0, whole = 0, fraction = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++whole;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++fraction;
  }
  if (whole + fraction == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == s.size();
}

}  // namespace

std::string js_number_text(double n) {
  if (std::isnan(n)) return "NaN";
  if (std::isinf(n)) return n > 0 ? "Infinity" : "-Infinity";
  // True for negative zero as well, which is written without its sign.
  if (n == 0) return "0";
  if (n < 0) return "-" + js_number_text(-n);
  // The fewest digits that read back as n, then laid out as the language does.
  char buf[64];
  auto done = std::to_chars(buf, buf + sizeof buf, n, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(done.ptr - buf));
  const auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  // Where the decimal point falls, counted from the start of the digits. 12.5 comes as 1.25e+01,
  // so digits is 125 and point is 2.
  const int point = std::atoi(std::string(sci.substr(e + 1)).c_str()) + 1;
  const int k = static_cast<int>(digits.size());
  // A whole number, filled up with zeros: 1e20 has one digit and point 21, so 20 zeros follow.
  // 1e21 has point 22 and goes on to the exponent form.
  if (k <= point && point <= 21) return digits + std::string(static_cast<std::size_t>(point - k), '0');
  if (0 < point && point <= 21) return digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  // 0.00015 has the digits 15 and point -3, which puts three zeros after the decimal point. The
  // smallest power of ten written this way is 0.000001; the next becomes 1e-7.
  if (-6 < point && point <= 0) return "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  const int exponent = point - 1;
  std::string out = digits.substr(0, 1);
  if (k > 1) out += "." + digits.substr(1);
  return out + "e" + (exponent < 0 ? "-" : "+") + std::to_string(std::abs(exponent));
}

double js_text_number(std::string_view text) {
  std::string_view s = trim_js_space(text);
  if (s.empty()) return 0;
  // Tested before the sign is taken off, so a signed form such as -0x10 ends as NaN, as in the
  // language. A bare 0x is too short for this branch and fails as a decimal.
  if (s.size() > 2 && s[0] == '0') {
    const char kind = s[1];
    if (kind == 'x' || kind == 'X') return radix_number(s.substr(2), 16);
    if (kind == 'o' || kind == 'O') return radix_number(s.substr(2), 8);
    if (kind == 'b' || kind == 'B') return radix_number(s.substr(2), 2);
  }
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "Infinity") return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (!decimal_literal(s)) return std::nan("");
  double value = 0;
  // from_chars ignores the locale but takes no plus sign, which is why the sign is removed above.
  // When the number is out of range it leaves value unchanged, so the result has to be chosen
  // below.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Too large is Infinity, too small is 0, as the language rounds them.
    const auto e = s.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && s.substr(e + 1).starts_with('-');
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc() || end != s.data() + s.size()) {
    return std::nan("");
  }
  return negative ? -value : value;
}

std::string js_string_of(const json& value) {
  switch (value.type()) {
    case json::value_t::string: return value.get<std::string>();
    case json::value_t::boolean: return value.get<bool>() ? "true" : "false";
    case json::value_t::null: return "null";
    // Goes through double because the language has one number type here; integers beyond 2^53 are
    // rounded accordingly.
    case json::value_t::number_integer: return js_number_text(static_cast<double>(value.get<std::int64_t>()));
    case json::value_t::number_unsigned: return js_number_text(static_cast<double>(value.get<std::uint64_t>()));
    case json::value_t::number_float: return js_number_text(value.get<double>());
    case json::value_t::array: {
      std::string out;
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (i > 0) out += ',';
        // Inside a list a null leaves an empty place, although a null on its own reads as null:
        // [1, null, [2, 3]] gives 1,,2,3.
        if (!value[i].is_null()) out += js_string_of(value[i]);
      }
      return out;
    }
    default: return "[object Object]";
  }
}

void append_json_string(std::string& out, std::string_view text) {
  // Marks the place before the opening quote, so that the fallback for bytes that are not UTF-8
  // can drop all this call has written and start over. What out held before stays.
  const std::size_t start = out.size();
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    // A run of what is written as it is, at once.
    std::size_t plain = i;
    while (plain < text.size()) {
      const unsigned char c = static_cast<unsigned char>(text[plain]);
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
      ++plain;
    }
    out.append(text.substr(i, plain - i));
    i = plain;
    if (i == text.size()) break;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const auto length = decode(text, i).second;
      if (length == 0) {
        // Not UTF-8: written as the host's JSON text hands it to a page.
        out.resize(start);
        out += json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
        return;
      }
      // Valid characters beyond ASCII are copied as they are, without an escape.
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          static const char* hex = "0123456789abcdef";
          // Control characters without a short form get four lowercase hex digits, so byte 0x1F
          // ends in 001f.
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

void PrettyJson::newline(std::size_t depth) {
  m_out += '\n';
  m_out.append(depth * 2, ' ');
}

// Runs before each value. After a key the separator is already there, and the outermost value
// needs none; otherwise the value is a list member and gets a comma, unless it is the first, and a
// line of its own.
void PrettyJson::item() {
  if (m_after_key) {
    m_after_key = false;
    return;
  }
  if (m_open.empty()) return;
  Open& list = m_open.back();
  if (!list.empty) m_out += ',';
  list.empty = false;
  newline(m_open.size());
}

void PrettyJson::open(char kind) {
  // Has to come before the push, so that the comma and the indent are those of the enclosing list
  // or object.
  item();
  m_out += kind;
  m_open.push_back({kind});
}

// Needs something open. The entry is popped first, so the closing bracket lines up with the
// enclosing level; an empty list or object closes on the same line, as [] or {}.
void PrettyJson::close() {
  const Open closed = m_open.back();
  m_open.pop_back();
  if (!closed.empty) newline(m_open.size());
  m_out += closed.kind == '{' ? '}' : ']';
}

void PrettyJson::key(std::string_view name) {
  Open& object = m_open.back();
  if (!object.empty) m_out += ',';
  object.empty = false;
  newline(m_open.size());
  append_json_string(m_out, name);
  m_out += ": ";
  // Tells the next item() to add no comma or line break, so the value follows its key directly.
  m_after_key = true;
}

void PrettyJson::null() {
  item();
  m_out += "null";
}

void PrettyJson::boolean(bool value) {
  item();
  m_out += value ? "true" : "false";
}

void PrettyJson::number(double value) {
  item();
  m_out += std::isfinite(value) ? js_number_text(value) : "null";
}

void PrettyJson::integer(std::int64_t value) {
  item();
  // Up to 2^53 a double holds each integer exactly. Beyond it 9007199254740993 is written as
  // 9007199254740992, the number a script would have seen.
  constexpr std::int64_t kExact = std::int64_t{1} << 53;
  m_out += value >= -kExact && value <= kExact ? std::to_string(value) : js_number_text(static_cast<double>(value));
}

void PrettyJson::string(std::string_view text) {
  item();
  append_json_string(m_out, text);
}

}  // namespace mavo::data
