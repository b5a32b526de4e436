#include "stt/download.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "net/http_client.h"

namespace mavo::stt {
namespace {

namespace fs = std::filesystem;

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

struct DigestFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

std::string hex(const unsigned char* bytes, unsigned size) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < size; ++i) out += {digits[bytes[i] >> 4], digits[bytes[i] & 15]};
  return out;
}

bool is_success(long status) { return status >= 200 && status <= 299; }

// One transfer's state, shared with libcurl's callbacks.
struct Fetch {
  CURL* easy = nullptr;
  const SpeechModelEntry* entry = nullptr;
  fs::path part;
  const ProgressSink* progress = nullptr;
  File file;
  std::unique_ptr<EVP_MD_CTX, DigestFree> digest{EVP_MD_CTX_new()};
  std::uint64_t received = 0, reported = 0;
  bool final_head = false;
  long status = 0;
  std::optional<Error> stop;  // why the body was refused

  Result<void> open_part() {
    File f(std::fopen(part.c_str(), "wb"));
    if (!f) return fail(std::strerror(errno));
    file = std::move(f);
    EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr);
    return {};
  }

  void head_line(std::string_view line) {
    if (line != "\r\n" && line != "\n") return;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 && !(status >= 300 && status < 400)) final_head = true;
  }

  // False stops the transfer.
  bool body(std::string_view piece) {
    if (!file) {
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
      if (!is_success(status)) return false;  // reported with the status
      if (auto opened = open_part(); !opened) return stop = opened.error(), false;
    }
    received += piece.size();
    if (received > entry->size) {
      file.reset();
      std::error_code ec;
      fs::remove(part, ec);
      return stop = fail("Download is larger than expected; discarded"), false;
    }
    EVP_DigestUpdate(digest.get(), piece.data(), piece.size());
    if (std::fwrite(piece.data(), 1, piece.size(), file.get()) != piece.size()) return stop = fail(std::strerror(errno)), false;
    if (received - reported > 1000000 || received == entry->size) {
      reported = received;
      (*progress)(received, entry->size);
    }
    return true;
  }

  static size_t on_head(char* data, size_t size, size_t count, void* self) {
    static_cast<Fetch*>(self)->head_line(std::string_view(data, size * count));
    return size * count;
  }
  static size_t on_body(char* data, size_t size, size_t count, void* self) {
    return static_cast<Fetch*>(self)->body(std::string_view(data, size * count)) ? size * count : 0;
  }
};

Result<void> fetch(const SttConfig& config, const SpeechModelEntry& entry, const fs::path& final_path,
                   const ProgressSink& progress) {
  Fetch x;
  x.entry = &entry, x.progress = &progress;
  x.part = final_path.string() + ".part";
  const std::string url = config.model_base_url + entry.file;
  CurlEasy easy(curl_easy_init());
  if (!easy || !x.digest) return fail("Download failed: out of memory");
  x.easy = easy.get();
  std::array<char, CURL_ERROR_SIZE> error{};
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_FOLLOWLOCATION, 1L);
  // Never to file: or any other scheme a redirect might name.
  curl_easy_setopt(easy.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // A stalled body ends with an error instead of hanging the download.
  curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_TIME, static_cast<long>(config.download_stall.count()));
  curl_easy_setopt(easy.get(), CURLOPT_HEADERFUNCTION, &Fetch::on_head);
  curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &Fetch::on_body);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &x);
  curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, error.data());
  const CURLcode rc = curl_easy_perform(easy.get());
  const std::string client_text = error[0] ? error.data() : curl_easy_strerror(rc);

  if (x.stop) return *x.stop;
  if (rc == CURLE_OK || rc == CURLE_WRITE_ERROR) {
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &x.status);
    if (!is_success(x.status)) return fail("Download failed: HTTP " + std::to_string(x.status));
  }
  if (rc != CURLE_OK) {
    if (x.final_head || x.file) return fail("Download interrupted: " + client_text);
    return fail("Download failed: " + client_text);
  }
  if (!x.file)  // an empty body
    if (auto opened = x.open_part(); !opened) return opened.error();

  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned md_size = 0;
  EVP_DigestFinal_ex(x.digest.get(), md.data(), &md_size);
  const bool closed = std::fclose(x.file.release()) == 0;
  if (!closed) return fail(std::strerror(errno));
  if (x.received != entry.size || hex(md.data(), md_size) != entry.sha256) {
    std::error_code ec;
    fs::remove(x.part, ec);
    return fail("Downloaded model failed its integrity check; discarded");
  }
  std::error_code ec;
  fs::rename(x.part, final_path, ec);
  if (ec) return fail(ec.message());
  return {};
}

bool complete(const fs::path& path, std::uint64_t size) {
  std::error_code ec;
  const auto found = fs::file_size(path, ec);
  return !ec && found == size;
}

}  // namespace

Result<void> download_model(SttState& state, const std::string& model, const ProgressSink& progress) {
  auto entry = find_speech_model(state.config.catalog, model);
  if (!entry) return entry.error();
  auto dir = state.config.models_dir();
  if (!dir) return dir.error();
  const fs::path final_path = fs::path(dir.value()) / entry->file;
  if (complete(final_path, entry->size)) return {};
  // Two writers of one ".part" could leave a corrupt model behind: the later
  // request waits here and then usually finds the finished file.
  auto gate = state.download_lock(entry->file);
  std::lock_guard lock(*gate);
  if (complete(final_path, entry->size)) return {};
  return fetch(state.config, entry.value(), final_path, progress);
}

}  // namespace mavo::stt
