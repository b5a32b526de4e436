#pragma once
// Mavo's data export ("mavo-export", version 2), written by the host straight
// from the pages' database, so that none of its rows cross into the web
// process that also draws the companion. The text is the one a page wrote
// before: the repository's export object (its records and orders, every row
// of every list) laid out by JSON.stringify(file, null, 2). A fixture store
// and the file the page made of it (frontend/core/data/export-store.*) hold
// the two together.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/result.h"

namespace mavo::data {

// The version of the pages' schema (schema_version) the export is written
// for: the number of migration steps the pages run. A store below it is one
// the pages have not migrated yet, as at a start: its tables are not all
// there, or not in their current form.
inline constexpr std::int64_t kSchemaVersion = 4;
// The status write_export fails with for such a store, before it has written
// anything; its message is meant for the user as it is.
inline constexpr int kNotMigratedStatus = 409;

struct ExportProgress {
  std::int64_t done = 0;   // rows of the long lists (memories, messages, actions) written
  std::int64_t total = 0;  // how many they hold
};

struct ExportSink {
  // The text in order, a piece at a time; a failure ends the export.
  std::function<Result<void>(std::string_view piece)> write;
  // After the first piece and then about every megabyte.
  std::function<void(const ExportProgress&)> progress;
};

// Any thread; blocks on the database and the sink. Reads the database file
// in one read transaction of its own, so the file is one moment's data while
// the pages go on writing. `now_ms` stamps the file and decides which
// memories have expired. Fails with SQLite's text when a read fails, and
// with kNotMigratedStatus for a store the pages have not migrated yet.
Result<void> write_export(const std::filesystem::path& db, std::int64_t now_ms, const ExportSink& sink);

}  // namespace mavo::data
