/*
 * Writes a download beside its final name while hashing it, and decides whether a file already
 * under that name is the published model. For PartFile the order is write, finish, then commit,
 * with the caller comparing size and digest before commit. Checking an existing file costs a full
 * read, so a match is remembered by path and stamp, and later checks skip the hashing while the
 * stamp stays the same.
 */
#include "stt/model_file.h"

#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/log.h"

namespace mavo::stt {
namespace {

namespace fs = std::filesystem;

std::string hex(const unsigned char* bytes, unsigned size) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // High half first: 0x4b gives "4b". Lower case matters, as the result is compared as text with
  // the catalog's digest.
  for (unsigned i = 0; i < size; ++i) out += {digits[bytes[i] >> 4], digits[bytes[i] & 15]};
  return out;
}

std::string final_hex(EVP_MD_CTX* digest) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned md_size = 0;
  // This ends the digest: the context can't take more data or be finalized again without a new
  // init.
  EVP_DigestFinal_ex(digest, md.data(), &md_size);
  return hex(md.data(), md_size);
}

}  // namespace

void PartFile::DigestFree::operator()(evp_md_ctx_st* c) const { EVP_MD_CTX_free(c); }

PartFile::PartFile(fs::path final_path)
    : m_final(std::move(final_path)), m_part(m_final.string() + ".part"), m_digest(EVP_MD_CTX_new()) {
  if (m_digest) EVP_DigestInit_ex(m_digest.get(), EVP_sha256(), nullptr);
}

PartFile::~PartFile() {
  m_file.reset();
  // Only a part file this object opened is removed, so an abandoned download cleans up after
  // itself without touching one it never created.
  if (m_created && !m_committed) {
    std::error_code ec;
    fs::remove(m_part, ec);
  }
}

Result<void> PartFile::write(std::string_view bytes) {
  if (!m_digest) return fail("Download failed: out of memory");
  if (!m_created) {
    m_file.reset(std::fopen(m_part.c_str(), "wb"));
    if (!m_file) return fail(std::strerror(errno));
    m_created = true;
  }
  // After finish() m_created is still true, so a late write stops here instead of reopening and
  // truncating the finished file.
  if (!m_file) return fail("The download's file is already closed.");
  EVP_DigestUpdate(m_digest.get(), bytes.data(), bytes.size());
  if (std::fwrite(bytes.data(), 1, bytes.size(), m_file.get()) != bytes.size()) return fail(std::strerror(errno));
  m_size += bytes.size();
  return {};
}

Result<std::string> PartFile::finish() {
  if (!m_digest) return fail("Download failed: out of memory");
  // Buffered bytes may reach the disk only at this point, so a full disk can first show up here.
  // The pointer is released beforehand because fclose ends the stream even when it fails.
  if (m_file && std::fclose(m_file.release()) != 0) return fail(std::strerror(errno));
  return final_hex(m_digest.get());
}

// Doesn't check the content itself. If the rename fails, m_committed stays false and the
// destructor removes the part file.
Result<void> PartFile::commit() {
  std::error_code ec;
  fs::rename(m_part, m_final, ec);
  if (ec) return fail(ec.message());
  m_committed = true;
  return {};
}

// Must run before downloads start, since it can't tell a live part file from a stale one. Symbolic
// links are skipped, and a missing folder simply ends the loop.
void remove_stale_parts(const fs::path& models_dir) {
  std::error_code ec;
  for (fs::directory_iterator it(models_dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->path().extension() != ".part" || it->symlink_status(type_ec).type() != fs::file_type::regular) continue;
    if (std::error_code gone; !fs::remove(it->path(), gone) && gone)
      log_error("remove_stale_parts", it->path().string() + ": " + gone.message());
  }
}

std::optional<FileStamp> stamp_of(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || ec) return std::nullopt;
  FileStamp stamp;
  stamp.size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  stamp.written = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return stamp;
}

Result<std::string> file_sha256(const fs::path& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return fail(std::strerror(errno));
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> digest(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!digest || !EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr)) return fail("Out of memory.");
  std::vector<char> buffer(1 << 20);
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get()))
    EVP_DigestUpdate(digest.get(), buffer.data(), n);
  // fread returns 0 both at the end and on an error, so only this test keeps a partial digest from
  // being returned as the file's.
  if (std::ferror(file.get())) return fail(std::strerror(errno));
  return final_hex(digest.get());
}

bool VerifiedFiles::holds(const std::string& path, const FileStamp& stamp) const {
  std::lock_guard lock(m_mutex);
  auto it = m_files.find(path);
  return it != m_files.end() && it->second == stamp;
}

void VerifiedFiles::remember(const std::string& path, const FileStamp& stamp) {
  std::lock_guard lock(m_mutex);
  m_files[path] = stamp;
}

Result<ModelFileCheck> check_model_file(VerifiedFiles& verified, const SpeechModelEntry& entry, const fs::path& path) {
  const std::string key = path.string();
  // A file replaced while it was read (a download finishing) is judged again,
  // never removed on the old one's account; one that keeps changing is still
  // being written.
  for (int look = 0; look < 3; ++look) {
    auto stamp = stamp_of(path);
    // A missing file or one of the wrong size is reported without being read or removed.
    if (!stamp || stamp->size != entry.size) return ModelFileCheck{};
    if (verified.holds(key, *stamp)) return ModelFileCheck{ModelFile::Matches, *stamp};
    auto digest = file_sha256(path);
    if (!digest) return digest.error();
    // Differing stamps mean the digest may belong to neither version. If the file vanished
    // meanwhile, the next look finds no stamp and returns.
    if (stamp_of(path) != stamp) continue;
    if (digest.value() == entry.sha256) {
      verified.remember(key, *stamp);
      return ModelFileCheck{ModelFile::Matches, *stamp};
    }
    std::error_code ec;
    fs::remove(path, ec);
    // A failed removal is only logged; the caller still hears Damaged.
    if (ec) log_error("speech model removal", ec.message());
    return ModelFileCheck{ModelFile::Damaged, *stamp};
  }
  return ModelFileCheck{};
}

}  // namespace mavo::stt
