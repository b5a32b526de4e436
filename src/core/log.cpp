#include "core/log.h"

#include <cstdio>
#include <string>

namespace mavo {

namespace {

void write_line(std::string_view where, std::string_view what) {
  // One write per line, so lines of two threads never interleave.
  std::string line = "mavo: ";
  line.append(where).append(": ").append(what).append("\n");
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void log_error(std::string_view where, std::string_view what) { write_line(where, what); }

void log_note(std::string_view where, std::string_view what) { write_line(where, what); }

}  // namespace mavo
