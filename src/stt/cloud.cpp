/*
 * Turns float samples into a WAV file in memory, uploads it as a multipart form and reduces the
 * answer to a small JSON object. The stored key is read and its host checked before audio is
 * converted or a connection made. The call blocks until the transfer ends, and each failure it
 * detects comes back as an error Result: 401 for a missing or wrongly bound key, 502 for a failed
 * transfer or HTTP status.
 */
#include "stt/cloud.h"

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>

#include "core/wav.h"
#include "net/http_client.h"
#include "net/policy.h"
#include "net/utf8.h"
#include "net/vault.h"

namespace mavo::stt {
namespace {

struct MimeFree {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

std::int16_t to_pcm(float sample) {
  // fmin and fmax ignore a NaN operand, so without this test a NaN would come out as 1.0 and give
  // a full-scale 32767.
  if (std::isnan(sample)) return 0;
  const float clamped = std::fmax(-1.0f, std::fmin(1.0f, sample)) * 32767.0f;
  // Fractions are cut toward zero: 0.5 becomes 16383.5 and then 16383. The scale is symmetric, so
  // -1.0 gives -32767.
  return static_cast<std::int16_t>(std::fmax(-32768.0f, std::fmin(32767.0f, std::trunc(clamped))));
}

void add_part(curl_mime* form, const char* name, const std::string& value) {
  curl_mimepart* part = curl_mime_addpart(form);
  curl_mime_name(part, name);
  // libcurl copies the bytes, so value may be a temporary; the explicit size keeps embedded zero
  // bytes.
  curl_mime_data(part, value.data(), value.size());
}

// libcurl may call this many times for one response. Returning any count other than the one
// delivered would abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

std::string provider_message(const json& body) {
  if (body.is_object() && body.contains("error") && body["error"].is_object()) {
    const json& error = body["error"];
    if (error.contains("message") && error["message"].is_string()) return error["message"].get<std::string>();
  }
  return "request failed";
}

}  // namespace

std::string write_wav(const std::vector<float>& samples) {
  std::vector<std::int16_t> pcm(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) pcm[i] = to_pcm(samples[i]);
  return pcm16_wav(pcm, 16000);
}

Result<json> cloud_transcribe(platform::CredentialStore& store, const std::string& base_url, const std::vector<float>& samples) {
  auto stored = net::read_stored_credential(store, "openai");
  if (!stored) return stored.error();
  if (!stored.value()) return fail("Add your OpenAI key in Settings → AI & models first", 401);
  const net::StoredCredential& credential = *stored.value();
  if (credential.host != kOpenAiHost) return fail(std::string("Your OpenAI key isn't bound to ") + kOpenAiHost, 401);

  const std::string wav = write_wav(samples);
  // The clock starts after the key lookup and WAV conversion, so ms covers request set-up,
  // transfer and parsing only.
  const auto started = std::chrono::steady_clock::now();
  CurlEasy easy(curl_easy_init());
  std::unique_ptr<curl_mime, MimeFree> form(easy ? curl_mime_init(easy.get()) : nullptr);
  if (!easy || !form) return fail("Couldn't reach OpenAI: out of memory");
  add_part(form.get(), "model", "gpt-4o-mini-transcribe");
  add_part(form.get(), "language", "en");
  add_part(form.get(), "prompt", "Hi Mavo.");
  add_part(form.get(), "response_format", "json");
  curl_mimepart* file = curl_mime_addpart(form.get());
  curl_mime_name(file, "file");
  curl_mime_data(file, wav.data(), wav.size());
  curl_mime_filename(file, "speech.wav");
  curl_mime_type(file, "audio/wav");

  const std::string auth = "Authorization: Bearer " + credential.key;
  // libcurl keeps only pointers to this list and to the form, so both must outlive
  // curl_easy_perform.
  std::unique_ptr<curl_slist, SlistFree> headers(curl_slist_append(nullptr, auth.c_str()));
  if (!headers) return fail("Couldn't reach OpenAI: out of memory");
  const std::string url = base_url + "/v1/audio/transcriptions";
  std::string body;
  // Zero-filled so that an empty first character means libcurl wrote no detail, and the general
  // text for the code is used instead.
  std::array<char, CURL_ERROR_SIZE> error{};
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(easy.get(), CURLOPT_MIMEPOST, form.get());
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, 30000L);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, error.data());
  const CURLcode rc = curl_easy_perform(easy.get());
  if (rc != CURLE_OK) {
    const std::string text = error[0] ? error.data() : curl_easy_strerror(rc);
    return fail("Couldn't reach OpenAI: " + net::redact_secrets(text), 502);
  }
  long status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  json parsed = json::parse(body, nullptr, false);
  // A body that isn't JSON becomes null, which the object checks below handle like any other
  // unexpected shape.
  if (parsed.is_discarded()) parsed = nullptr;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  // An HTTP error status doesn't make curl_easy_perform fail, so it is tested here. Redirects
  // aren't followed either, so a 302 also ends up here. The real status appears only in the text;
  // the caller gets 502.
  if (status < 200 || status > 299)
    return fail("OpenAI transcription failed (HTTP " + std::to_string(status) + "): " + net::redact_secrets(provider_message(parsed)), 502);
  json result = json::object();
  // A successful answer without a string "text" yields an empty transcript, not an error.
  result["text"] = parsed.is_object() && parsed.contains("text") && parsed["text"].is_string()
                       ? utf8::trim_white_space(parsed["text"].get<std::string>())
                       : std::string();
  result["ms"] = static_cast<std::uint64_t>(ms);
  result["threads"] = 0;
  return result;
}

}  // namespace mavo::stt
