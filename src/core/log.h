#pragma once
// The host's one log line: where it happened and what the library or the
// exception said. Detail for the developer; the user reads the sentence.
#include <string_view>

namespace mavo {

// Any thread. One line on standard error: "mavo: <where>: <what>".
void log_error(std::string_view where, std::string_view what);

}  // namespace mavo
