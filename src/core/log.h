#pragma once
// The host's one log line: where it happened and what the library or the
// exception said. Detail for the developer; the user reads the sentence.
#include <string_view>

namespace mavo {

// Any thread. One line on standard error: "mavo: <where>: <what>".
void log_error(std::string_view where, std::string_view what);
// Any thread. The same line for what went as it should but is worth saying
// (which tray shows the icon): a note, not a fault.
void log_note(std::string_view where, std::string_view what);

}  // namespace mavo
