#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace mavo {
using json = nlohmann::json;

// Host-made JSON text never fails on bad UTF-8 from outside (window titles,
// page bodies): invalid sequences become U+FFFD.
inline std::string dump_json(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}
}  // namespace mavo

#include <stdexcept>

namespace mavo {
// Far deeper than any value of ours (settings nest a few levels), far below
// what a recursive walk of a value (copying it, writing it) can survive.
inline constexpr int kMaxJsonDepth = 256;

struct JsonTooDeep : std::runtime_error {
  JsonTooDeep() : std::runtime_error("JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels") {}
};

// Parses JSON from a page. A lone UTF-16 surrogate escape (which a cut inside a
// surrogate pair produces) becomes U+FFFD instead of failing the whole value.
// Throws JsonTooDeep for nesting beyond kMaxJsonDepth, json::parse_error for
// text that is not JSON.
json parse_page_json(std::string_view text);
}  // namespace mavo
