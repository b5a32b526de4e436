/*
 * Carries out one HTTP exchange on a libcurl multi handle and reports it as JSON events: start,
 * text chunks, then end or error. Transfer::run prepares the easy handle and then loops: check for
 * a cancel, let libcurl move data, judge the result, wait. The Exchange callbacks run inside
 * curl_multi_perform on the same thread, so their state needs no lock; the token is what other
 * threads may touch. A redirect is not followed but handed back in the HopOutcome, with no start
 * event.
 */
#include "net/transfer.h"

#include <algorithm>
#include <array>
#include <memory>

#include "net/policy.h"
#include "net/utf8.h"

namespace mavo::net {
namespace {

struct SlistDelete {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDelete>;

bool append(Slist& list, const std::string& line) {
  curl_slist* next = curl_slist_append(list.get(), line.c_str());
  if (!next) return false;
  (void)list.release();
  // Appending to a non-empty list returns the same head, so ownership had to be given up first:
  // reset alone would free the list it is about to hold. On failure above, the old list is still
  // owned and intact.
  list.reset(next);
  return true;
}

constexpr std::array<std::string_view, 4> kKeptHeaders = {"content-type", "retry-after", "x-request-id", "request-id"};

// 300 and 304 are not in the set, so they are delivered as ordinary answers unless the request
// asks for any_3xx_redirects.
bool is_redirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// Visible ASCII, space and tab: anything else would not survive as page text.
bool is_plain_value(std::string_view v) {
  // Bytes from 0x80 up fail whether char is signed (they are negative) or not (they exceed 0x7E).
  return std::all_of(v.begin(), v.end(), [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

std::string_view trim_ows(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n')) v.remove_suffix(1);
  return v;
}

// The state of one exchange, shared with libcurl's callbacks.
struct Exchange {
  CURL* easy = nullptr;
  const EventSink* sink = nullptr;
  CancelToken* token = nullptr;
  const HopRequest* request = nullptr;
  bool head_done = false, redirect = false, stopped = false;
  int status = 0;
  std::string location;
  json kept = json::object();
  utf8::StreamDecoder decoder;
  Clock::time_point last_piece;
  std::array<char, CURL_ERROR_SIZE> error{};

  void end_of_head() {
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    // The final head is still to come, so head_done stays false: after a 103 and then a 200, only
    // the 200 produces a start event.
    if (code < 200) {  // an interim answer such as 100 Continue
      kept = json::object(), location.clear();
      return;
    }
    status = static_cast<int>(code);
    head_done = true;
    last_piece = Clock::now();
    // With any_3xx_redirects even a 304 without a Location ends as a redirect, so the outcome's
    // location can be empty.
    const bool any = request->any_3xx_redirects && status >= 300 && status <= 399;
    if (any || (is_redirect(status) && !location.empty())) {
      redirect = true;
      return;
    }
    (*sink)(json{{"type", "start"}, {"status", status}, {"headers", kept}});
  }

  void header_line(std::string_view line) {
    if (head_done) return;  // trailers after a chunked body
    if (line.starts_with("HTTP/")) {
      // A status line opens a new head; nothing collected from an earlier one may reach the start
      // event.
      kept = json::object(), location.clear();
      return;
    }
    if (line == "\r\n" || line == "\n") return end_of_head();
    const auto colon = line.find(':');
    if (colon == line.npos) return;
    const std::string name = ascii_lower(line.substr(0, colon));
    const std::string_view value = trim_ows(line.substr(colon + 1));
    // The first Location counts, as does the first of each kept header; repeats are ignored.
    if (name == "location" && location.empty()) location = value;
    if (std::find(kKeptHeaders.begin(), kKeptHeaders.end(), name) != kKeptHeaders.end() && !kept.contains(name) &&
        is_plain_value(value))
      kept[name] = std::string(value);
  }

  // False stops the transfer.
  bool body_piece(std::string_view piece) {
    if (token->cancelled()) return false;
    // The body of a redirect is swallowed, not refused: refusing it would make libcurl report a
    // write error.
    if (redirect || !head_done) return true;
    last_piece = Clock::now();
    if (request->raw) {
      if ((*request->raw)(piece)) return true;
      // Marks the consumer's own wish to stop, so that run() can tell the write error it causes
      // from a real failure and still send "end".
      stopped = true;
      return false;
    }
    // The decoder may give nothing for a piece; what it holds back comes out of finish() when the
    // transfer ends.
    if (std::string text = decoder.feed(piece); !text.empty()) (*sink)(json{{"type", "chunk"}, {"text", std::move(text)}});
    return true;
  }

  static size_t on_header(char* data, size_t size, size_t count, void* self) {
    static_cast<Exchange*>(self)->header_line(std::string_view(data, size * count));
    return size * count;
  }
  static size_t on_body(char* data, size_t size, size_t count, void* self) {
    // Returning fewer bytes than were offered makes libcurl end the transfer with
    // CURLE_WRITE_ERROR.
    return static_cast<Exchange*>(self)->body_piece(std::string_view(data, size * count)) ? size * count : 0;
  }
};

bool has_header(const Headers& headers, std::string_view lower_name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return ascii_lower(h.first) == lower_name; });
}

// Request line, headers and body on the handle; false when out of memory.
bool configure(CURL* easy, const HopRequest& r, Slist& list, Slist& connect_to) {
  // libcurl copies plain string options such as this one, but not the header lists or the body:
  // those must live until the easy handle is done with them.
  curl_easy_setopt(easy, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are ours: see the gateway
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (r.direct) {
    curl_easy_setopt(easy, CURLOPT_PROXY, "");  // "" beats any proxy from the environment
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  }
  if (!r.user_agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, r.user_agent.c_str());
  if (r.connect_timeout_ms > 0) curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, r.connect_timeout_ms);
  if (r.total_timeout_ms > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, r.total_timeout_ms);
  // In libcurl's list syntax "name;" sends a header with an empty value, while "name:" with
  // nothing after it removes the header. The Expect and Content-Type lines below use the second
  // form on purpose.
  for (const auto& [name, value] : *r.headers)
    if (!append(list, value.empty() ? name + ";" : name + ": " + value)) return false;
  if (!r.key_header.empty() && !append(list, r.key_header)) return false;
  if (!append(list, "Expect:")) return false;  // no 100-continue round trip for larger bodies
  if (r.body || r.method == "POST") {
    const std::string* body = r.body;
    // Static because libcurl keeps the pointer beyond this call.
    static const std::string empty;
    if (!body) body = &empty;
    // The explicit size lets a body contain NUL bytes; without it libcurl would measure the body
    // as a C string.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body->data());
    // Setting POSTFIELDS already made this a POST; the custom request replaces only the method
    // word, so a PUT still sends its body.
    if (r.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    // libcurl would add a form content type; the caller sets its own.
    if (!has_header(*r.headers, "content-type") && !append(list, "Content-Type:")) return false;
  } else if (r.method != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list.get());
  if (!r.connect_to.empty()) {
    if (!append(connect_to, r.connect_to)) return false;
    curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connect_to.get());
  }
  return true;
}

// The error buffer has the more precise text but may be empty, in which case the general text of
// the code is used.
std::string client_message(const Exchange& x, CURLcode code, const HopLimits& limits) {
  return client_error_text(x.error[0] ? std::string(x.error.data()) : curl_easy_strerror(code), limits.urls);
}

}  // namespace

std::string client_error_text(std::string text, const std::vector<std::string>& urls) {
  for (const auto& url : urls) {
    // An empty address would match everywhere and erase nothing, so the loop below would never
    // end.
    if (url.empty()) continue;
    for (auto pos = text.find(url); pos != text.npos; pos = text.find(url, pos)) text.erase(pos, url.size());
  }
  // Runs after the erasing, so the double spaces left where an address stood shrink to one.
  return redact_secrets(text);
}

json error_event(const std::string& kind, const std::string& message) {
  return json{{"type", "error"}, {"kind", kind}, {"message", message}};
}

// A given multi handle is borrowed and m_own stays empty; otherwise the transfer makes one for
// itself. m_multi reads m_own, so m_own must be initialised first.
Transfer::Transfer(HttpClient& client, CancelToken& token, const EventSink& sink, CURLM* thread_multi)
    : m_client(client), m_token(token), m_sink(sink), m_own(thread_multi ? nullptr : curl_multi_init()),
      m_multi(thread_multi ? thread_multi : m_own.get()) {}

// Sends exactly one "end" or "error" before returning, except for a redirect, which sends neither
// and leaves the next step to the caller.
HopOutcome Transfer::run(const HopRequest& request, const HopLimits& limits) {
  HopOutcome outcome;
  Slist list, connect_to;
  Exchange x;
  CurlEasy easy = m_client.make_handle();  // last: released before what it points to
  if (!m_multi || !easy || !configure(easy.get(), request, list, connect_to)) {
    m_sink(error_event("unreachable", "The request could not be prepared."));
    return outcome;
  }
  x.easy = easy.get(), x.sink = &m_sink, x.token = &m_token, x.request = &request;
  struct Watch {
    CancelToken& token;
    // Once watch(nullptr) has returned, a late cancel can no longer wake a multi handle that this
    // run has finished with.
    ~Watch() { token.watch(nullptr); }
  } watch{m_token};
  // A cancel that came before this line woke nothing, but its flag is found by the first check in
  // the loop, before any connection is opened.
  m_token.watch(m_multi);
  curl_easy_setopt(easy.get(), CURLOPT_HEADERFUNCTION, &Exchange::on_header);
  curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &Exchange::on_body);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &x);
  curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, x.error.data());
  curl_multi_add_handle(m_multi, easy.get());

  for (;;) {
    if (m_token.cancelled()) {
      m_sink(error_event("cancelled", "Cancelled"));
      break;
    }
    int running = 0;
    if (CURLMcode mc = curl_multi_perform(m_multi, &running); mc != CURLM_OK) {
      m_sink(error_event("unreachable", redact_secrets(curl_multi_strerror(mc))));
      break;
    }
    std::optional<CURLcode> done;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(m_multi, &queued))
      if (msg->msg == CURLMSG_DONE) done = msg->data.result;
    // Comes before the other checks: the head alone settles a redirect, so its body is not waited
    // for and a later failure cannot hide it.
    if (x.redirect) {
      outcome = HopOutcome{true, x.status, x.location};
      break;
    }
    // A cancel makes body_piece refuse data, which surfaces as a write error; going back to the
    // top reports "cancelled" instead of "unreachable".
    if (m_token.cancelled()) continue;  // reported at the top
    if (done) {
      if (*done == CURLE_OK || (x.stopped && *done == CURLE_WRITE_ERROR)) {
        // Held-back text must go out before "end", which closes the stream of events.
        if (std::string tail = x.decoder.finish(); !tail.empty()) m_sink(json{{"type", "chunk"}, {"text", tail}});
        m_sink(json{{"type", "end"}});
      } else {
        // The client's own limit, before or after the head: a time-out either way.
        const bool timed_out = *done == CURLE_OPERATION_TIMEDOUT;
        m_sink(error_event(timed_out ? "timeout" : "unreachable", client_message(x, *done, limits)));
      }
      break;
    }
    const auto now = Clock::now();
    // Until the head arrives the deadline is fixed; afterwards it moves with each piece. With a
    // stall limit of 300000 ms, a piece at second 10 allows silence until second 310.
    const auto limit = x.head_done ? x.last_piece + limits.stall : limits.head_deadline;
    if (now >= limit) {
      m_sink(error_event("timeout", x.head_done ? "The server stopped responding" : "Request timed out"));
      break;
    }
    // The cast rounds down, so with 0.4 ms left the wait would be 0 and the loop would spin;
    // adding one makes it 1 ms. The poll below sleeps at most 1000 ms, and a cancel ends it early
    // through curl_multi_wakeup.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(limit - now).count() + 1;
    curl_multi_poll(m_multi, nullptr, 0, static_cast<int>(std::min<long long>(wait, 1000)), nullptr);
  }
  // The easy handle must leave the multi handle before it is cleaned up; a borrowed multi handle
  // is then free for the thread's next request.
  curl_multi_remove_handle(m_multi, easy.get());
  return outcome;
}

}  // namespace mavo::net
