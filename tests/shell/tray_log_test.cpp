// The tray's lines in the log as trays come and go: a line for each change of
// who holds the icon, one for each loss, never two for one change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/tray_log.h"

namespace mavo {
namespace {

using platform::gtk::TrayLog;

// One step: a tray holds the icon ("+holder") or none does ("-why").
struct LogCase {
  const char* name;
  // The first character is the sign and the rest the text handed on, so a step needs at least its
  // sign.
  std::vector<std::string> steps;
  std::vector<std::string> lines;
};
// gtest finds this through the argument's namespace, so it has to stay beside LogCase; failures
// then show the case's name instead of its bytes.
void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }

// The same tray program under two pids, so that a restarted tray is expected to give a line of its
// own.
const std::string kTrayer = "in the XEmbed tray of trayer (pid 812)";
const std::string kTrayerAgain = "in the XEmbed tray of trayer (pid 907)";
const std::string kHost = "in the StatusNotifierItem host xfce4-panel (pid 640)";
std::string none(const std::string& why) {
  return "no tray icon: " + why + "; it shows when a tray starts (a second launch opens the panel meanwhile)";
}

class TrayLogTable : public ::testing::TestWithParam<LogCase> {};

TEST_P(TrayLogTable, OneLineForEachChange) {
  std::vector<std::string> lines;
  // The log writes into lines by reference, so lines is declared first and outlives it.
  TrayLog log([&lines](const std::string& line) { lines.push_back(line); });
  for (const auto& step : GetParam().steps) {
    if (step[0] == '+') log.held(step.substr(1));
    else log.none(step.substr(1));
  }
  // Compared as a whole after the last step, so a surplus line fails as surely as a lost or
  // misplaced one.
  EXPECT_EQ(lines, GetParam().lines);
}

// A run of losses gives one line with the first reason: in the restart case "the tray manager
// ended" is logged and "no tray host is running" right after it is not, so four steps give three
// lines. Holding the icon again re-arms the loss line, as the next case shows. A direct handover
// has no loss in between and logs just the new holder.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrayLogTable,
    ::testing::Values(
        LogCase{"no tray at the start, told by both trays", {"-no tray host is running", "-no tray manager runs"},
                {none("no tray host is running")}},
        LogCase{"a tray at the start", {"+" + kTrayer}, {kTrayer}},
        LogCase{"the same tray told again", {"+" + kTrayer, "+" + kTrayer}, {kTrayer}},
        LogCase{"a tray that restarts",
                {"+" + kTrayer, "-the tray manager ended", "-no tray host is running", "+" + kTrayerAgain},
                {kTrayer, none("the tray manager ended"), kTrayerAgain}},
        LogCase{"a loss after a restart is told too",
                {"+" + kTrayer, "-the tray manager ended", "+" + kTrayer, "-the tray manager did not take the icon"},
                {kTrayer, none("the tray manager ended"), kTrayer, none("the tray manager did not take the icon")}},
        LogCase{"none at the start, one later, then none again",
                {"-no tray host is running", "+" + kHost, "-no tray host is running"},
                {none("no tray host is running"), kHost, none("no tray host is running")}},
        LogCase{"handed from a host to a tray manager and back", {"+" + kHost, "+" + kTrayer, "+" + kHost},
                {kHost, kTrayer, kHost}}));

}  // namespace
}  // namespace mavo
