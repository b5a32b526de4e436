#pragma once
// Model files on disk: the ".part" a download grows (its digest computed as
// it is written, and removed unless it becomes the model), the digest of a
// file already in place, and which files are known to be the published model.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "stt/catalog.h"

struct evp_md_ctx_st;

namespace mavo::stt {

class PartFile {
 public:
  // The ".part" beside final_path; nothing is created before the first write.
  explicit PartFile(std::filesystem::path final_path);
  // Removes the ".part" unless it was committed: no failure leaves one behind.
  ~PartFile();
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  // Creates the file anew on first use; fails with the system's text.
  Result<void> write(std::string_view bytes);
  // Closes the file; the digest of everything written, 64 lower-case hex digits.
  Result<std::string> finish();
  // Renames the finished file to the final name, replacing an older one.
  Result<void> commit();
  std::uint64_t size() const { return m_size; }

 private:
  struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  struct DigestFree {
    void operator()(evp_md_ctx_st* c) const;
  };
  std::filesystem::path m_final, m_part;
  std::unique_ptr<std::FILE, FileClose> m_file;
  std::unique_ptr<evp_md_ctx_st, DigestFree> m_digest;
  std::uint64_t m_size = 0;
  bool m_created = false, m_committed = false;
};

// A download cut short by the end of the program (a kill, a power cut) leaves
// its ".part" behind until the next download of that model. Only one copy of
// Mavo runs, and none of its downloads has begun when this runs at start, so
// every ".part" in the models folder is such a leftover: removed, each failure
// logged.
void remove_stale_parts(const std::filesystem::path& models_dir);

// What tells one file on disk from another under the same name.
struct FileStamp {
  std::uint64_t size = 0;
  std::filesystem::file_time_type written{};
  bool operator==(const FileStamp&) const = default;
};

// The file's stamp; nullopt when it can't be read (missing) or isn't a regular file.
std::optional<FileStamp> stamp_of(const std::filesystem::path& path);

// Blocking; reads the whole file. SHA-256 as 64 lower-case hex digits, or the
// system's text.
Result<std::string> file_sha256(const std::filesystem::path& path);

// Model files whose digest matched, as they were then: a file changed or put
// in place since is checked again. Any thread; never held while a file is read.
class VerifiedFiles {
 public:
  bool holds(const std::string& path, const FileStamp& stamp) const;
  void remember(const std::string& path, const FileStamp& stamp);

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, FileStamp> m_files;
};

enum class ModelFile {
  Missing,  // no file, not the catalog's size, or still being written
  Matches,  // the published model, as its digest says
  Damaged,  // the right size and other bytes: removed
};

struct ModelFileCheck {
  ModelFile state = ModelFile::Missing;
  FileStamp stamp;  // of the matching file
};

// What the file under the model's final name is. Blocking: reads the whole
// file unless it is known from an earlier check. A file that isn't the
// published model is removed, so the status and the download then see the
// model missing; a read failure is the system's text.
Result<ModelFileCheck> check_model_file(VerifiedFiles& verified, const SpeechModelEntry& entry,
                                        const std::filesystem::path& path);

}  // namespace mavo::stt
