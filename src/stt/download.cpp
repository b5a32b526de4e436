#include "stt/download.h"

#include <filesystem>

#include "core/log.h"
#include "net/follow.h"
#include "stt/model_file.h"
#include "web/address.h"

namespace mavo::stt {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxRedirects = 5;
// Storage services redirect to signed addresses far longer than a page's.
constexpr std::size_t kMaxModelUrl = 16384;

bool is_success(int status) { return status >= 200 && status <= 299; }

// What the model host did wrong answers as a bad gateway, its silence as a
// gateway time-out; a refused address keeps the address rules' own status.
constexpr int kBadGateway = 502;
constexpr int kGatewayTimeout = 504;

Error download_failed(const Error& refusal) { return fail("Download failed: " + refusal.message, refusal.status); }

// A model host whose name can't be looked up almost always means this
// computer is offline: the sentence says what to check.
Error lookup_failed(const Error& refusal) {
  if (!refusal.message.starts_with("Couldn't find ")) return download_failed(refusal);
  return fail("Download failed: " + refusal.message + ". Check that this computer is connected to the internet, then try again.",
              refusal.status);
}

// A download's rules on every hop, as the page reader's: public addresses
// only, each connection pinned to the address that was checked, never from
// https down to http, and a few redirects at most. The body goes to the part
// file as it arrives.
class ModelHops final : public net::HopPolicy {
 public:
  ModelHops(const SttState& state, const SpeechModelEntry& entry, PartFile& part, const ProgressSink& progress)
      : m_state(state), m_entry(entry), m_part(part), m_progress(progress) {
    m_raw = [this](std::string_view piece) { return body(piece); };
    m_sink = [this](const json& e) { seen(e); };
  }

  const net::EventSink& sink() const { return m_sink; }
  Result<void> start(const std::string& url) {
    auto first = web::validate_web_url(url, kMaxModelUrl);
    if (!first) return download_failed(first.error());
    m_current = std::move(first.value());
    return {};
  }
  const std::string& url() const { return m_current.url; }

  std::optional<net::HopRequest> request(const std::string&, int hop) override {
    if (hop > kMaxRedirects) return refuse(fail("Download failed: the model host redirected too many times.", kBadGateway));
    auto to = web::resolve_public_host(m_current, *m_state.resolver, m_state.config.peers);
    if (!to) return refuse(lookup_failed(to.error()));
    if (m_state.config.connect_override) to = m_state.config.connect_override(to.value());
    net::HopRequest r = web::pinned_get(m_current, to.value(), m_state.config.peers);
    r.raw = &m_raw;
    const auto stall = std::chrono::duration_cast<std::chrono::milliseconds>(m_state.config.download_stall);
    m_limits.head_deadline = net::Clock::now() + stall;
    m_limits.stall = stall;
    m_limits.urls.push_back(m_current.url);
    return r;
  }

  std::optional<std::string> redirect(const std::string&, const net::HopOutcome& out) override {
    auto location = web::redirect_reference(out.location);
    auto target = location ? web::resolve_reference(m_current.url, *location) : std::nullopt;
    if (!target) return refuse(fail("Download failed: the model host's redirect leads nowhere.", kBadGateway));
    auto next = web::validate_web_url(*target, kMaxModelUrl);
    if (!next) return refuse(download_failed(next.error()));
    if (m_current.scheme == "https" && next->scheme != "https")
      return refuse(fail("Download failed: the model host redirected to an unencrypted address.", kBadGateway));
    m_current = std::move(next.value());
    return m_current.url;
  }

  const net::HopLimits& limits() override { return m_limits; }

  // The outcome once follow() has returned; the part file is still unchecked.
  Result<void> result() const {
    if (m_failure) return *m_failure;
    if (m_error) {
      const std::string message = m_error->value("message", "");
      const int status = m_error->value("kind", "") == "timeout" ? kGatewayTimeout : kBadGateway;
      return fail((m_started ? "Download interrupted: " : "Download failed: ") + message, status);
    }
    if (!is_success(m_status)) return fail("Download failed: HTTP " + std::to_string(m_status), kBadGateway);
    return {};
  }

 private:
  std::nullopt_t refuse(Error error) {
    if (!m_failure) m_failure = std::move(error);
    return std::nullopt;
  }

  void seen(const json& e) {
    const std::string type = e.value("type", "");
    if (type == "start") {
      m_started = true;
      m_status = e.value("status", 0);
    } else if (type == "error") {
      m_error = e;
    }
  }

  // False stops the transfer.
  bool body(std::string_view piece) {
    if (!is_success(m_status)) return false;  // reported with the status
    if (m_part.size() + piece.size() > m_entry.size)
      return refuse(fail("Download is larger than expected; discarded", kBadGateway)), false;
    if (auto written = m_part.write(piece); !written) return m_failure = written.error(), false;
    const std::uint64_t received = m_part.size();
    if (received - m_reported > 1000000 || received == m_entry.size) {
      m_reported = received;
      m_progress(received, m_entry.size);
    }
    return true;
  }

  const SttState& m_state;
  const SpeechModelEntry& m_entry;
  PartFile& m_part;
  const ProgressSink& m_progress;
  web::WebUrl m_current;
  net::HopLimits m_limits;
  net::RawSink m_raw;
  net::EventSink m_sink;
  bool m_started = false;
  int m_status = 0;
  std::optional<json> m_error;
  std::optional<Error> m_failure;
  std::uint64_t m_reported = 0;
};

// The file as it is now passed its digest check.
void remember(SttState& state, const fs::path& path) {
  if (auto stamp = stamp_of(path)) state.verified.remember(path.string(), *stamp);
}

Result<void> fetch(const SttState& state, const SpeechModelEntry& entry, const fs::path& final_path,
                   const ProgressSink& progress) {
  if (!state.resolver) return fail("Download failed: no name lookup is set up.");
  auto client = HttpClient::create();
  if (!client) return fail("Download failed: " + client.error().message);
  PartFile part(final_path);
  ModelHops hops(state, entry, part, progress);
  if (auto started = hops.start(state.config.model_base_url + entry.file); !started) return started;
  CancelToken never;  // a download runs to its end
  net::Transfer transfer(*client.value(), never, hops.sink());
  net::follow(transfer, hops.url(), hops);
  if (auto done = hops.result(); !done) return done;
  auto digest = part.finish();
  if (!digest) return digest.error();
  if (part.size() != entry.size || digest.value() != entry.sha256)
    return fail("Downloaded model failed its integrity check; discarded", kBadGateway);
  return part.commit();
}

// A file under the final name counts only when it is the published model:
// one put there by hand (or left by an older version) is read and checked
// once, and removed when it doesn't match, so it is fetched anew.
bool complete(SttState& state, const SpeechModelEntry& entry, const fs::path& path) {
  auto checked = check_model_file(state.verified, entry, path);
  if (!checked) log_error("speech model check", checked.error().message);
  return checked && checked->state == ModelFile::Matches;
}

}  // namespace

Result<void> download_model(SttState& state, const std::string& model, const ProgressSink& progress) {
  auto entry = find_speech_model(state.config.catalog, model);
  if (!entry) return entry.error();
  auto dir = state.config.models_dir();
  if (!dir) return dir.error();
  const fs::path final_path = fs::path(dir.value()) / entry->file;
  // Two writers of one ".part" could leave a corrupt model behind: the later
  // request waits here and then usually finds the finished file.
  auto gate = state.download_lock(entry->file);
  std::lock_guard lock(*gate);
  if (complete(state, entry.value(), final_path)) return {};
  auto fetched = fetch(state, entry.value(), final_path, progress);
  if (fetched) remember(state, final_path);
  return fetched;
}

}  // namespace mavo::stt
