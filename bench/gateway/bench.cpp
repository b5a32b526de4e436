// Time to first chunk and stream rate of http_stream's gateway against a
// local streaming peer, beside a plain libcurl client reading the same peer.
// Fair by turns: the two paths take turns at going first, and the peer rests
// before each request, so neither finds it busier or more awake than the
// other. The gateway runs as on a stream worker: one multi handle kept across
// its requests.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "net/gateway.h"
#include "platform/fake/fake_credential_store.h"

namespace {

using Clock = std::chrono::steady_clock;
using mavo::json;

// Answers every connection with a head and `pieces` body pieces of `size` bytes.
class StreamingPeer {
 public:
  // size must be at least 1, as the piece's last character is overwritten.
  StreamingPeer(int pieces, int size) : m_piece(static_cast<std::size_t>(size), 'x'), m_pieces(pieces) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(m_fd, 64);
    // The address was bound with port 0, so the kernel picked a free port; getsockname reads it
    // back for url().
    socklen_t len = sizeof a;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    m_piece.back() = '\n';
    m_thread = std::thread([this] { serve(); });
  }
  ~StreamingPeer() {
    // Set before the shutdown, so that when the waiting accept fails, the loop test already sees
    // the flag and the join can finish.
    m_stop = true;
    ::shutdown(m_fd, SHUT_RDWR);
    ::close(m_fd);
    m_thread.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/stream"; }

 private:
  void serve() {
    while (!m_stop) {
      int c = ::accept(m_fd, nullptr, nullptr);
      if (c < 0) continue;
      int one = 1;
      ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      char buf[4096];
      std::string req;
      // The head may arrive over several reads. What it asks for is not looked at, so any path
      // gets the same stream.
      while (req.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        req.append(buf, static_cast<std::size_t>(n));
      }
      // Without a Content-Length the body lasts until the connection closes, so no request can
      // reuse one and both paths pay for a fresh connect each time.
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";
      ::send(c, head.data(), head.size(), MSG_NOSIGNAL);
      // MSG_NOSIGNAL makes a send to a client that has gone fail instead of ending the bench with
      // SIGPIPE.
      for (int i = 0; i < m_pieces; ++i) ::send(c, m_piece.data(), m_piece.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }
  std::string m_piece;
  int m_pieces;
  int m_fd = -1, m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Times count from just before the request; first_ms stays 0 when no body arrives.
struct Run {
  double first_ms = 0, total_ms = 0;
  long pieces = 0;  // chunk events, or write callbacks
  std::size_t bytes = 0;
};

Run via_gateway(mavo::NetState& state, CURLM* multi, const std::string& url) {
  mavo::platform::fake::FakeCredentialStore store;  // empty: the request goes out without a key
  mavo::net::HttpRequest r;
  r.id = "bench", r.provider = "ollama", r.url = url, r.method = "GET";
  Run run;
  const auto start = Clock::now();
  mavo::net::run_stream(
      state, store, r,
      [&](const json& e) {
        if (e["type"] != "chunk") return;
        if (run.pieces++ == 0) run.first_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        run.bytes += e["text"].get_ref<const std::string&>().size();
      },
      multi);
  run.total_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return run;
}

struct CurlRun {
  Run run;
  Clock::time_point start;
  static size_t on_body(char*, size_t s, size_t n, void* p) {
    auto* c = static_cast<CurlRun*>(p);
    if (c->run.pieces++ == 0) c->run.first_ms = std::chrono::duration<double, std::milli>(Clock::now() - c->start).count();
    c->run.bytes += s * n;
    // A return short of the full size would make libcurl abort the transfer.
    return s * n;
  }
};

Run via_curl(mavo::HttpClient& client, const std::string& url) {
  // The clock starts before the handle is made, so its setup is part of this path's time.
  CurlRun ctx{{}, Clock::now()};
  auto h = client.make_handle();
  curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
  // An empty proxy string turns proxies off, even those named in the environment.
  curl_easy_setopt(h.get(), CURLOPT_PROXY, "");
  curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &ctx);
  curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, &CurlRun::on_body);
  curl_easy_perform(h.get());
  ctx.run.total_ms = std::chrono::duration<double, std::milli>(Clock::now() - ctx.start).count();
  return ctx.run;
}

// Sorts its own copy, so the caller's samples keep their order. An even count gives the upper of
// the two middle values: 30 samples give the sixteenth smallest.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 30;
  const int pieces = argc > 2 ? std::atoi(argv[2]) : 20000;
  auto client = mavo::HttpClient::create();
  if (!client) return std::fprintf(stderr, "%s\n", client.error().message.c_str()), 1;
  mavo::NetState state(client.value());
  mavo::CurlMulti multi = mavo::HttpClient::make_multi();

  // One short piece for the time to first chunk, a long stream for the rate: by default 20000
  // pieces of 100 bytes, 2 MB a request.
  StreamingPeer first(1, 64), stream(pieces, 100);
  std::vector<double> g_first, c_first, g_rate, c_rate, g_bytes, c_bytes;
  auto gateway = [&](const std::string& url) { return via_gateway(state, multi.get(), url); };
  auto direct = [&](const std::string& url) { return via_curl(*client.value(), url); };
  // The peer's thread goes back to waiting in accept, as before the other path's request.
  auto rest = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
  for (int i = 0; i < rounds; ++i) {
    const bool gateway_first = i % 2 == 0;
    for (int turn = 0; turn < 2; ++turn) {
      rest();
      // In round 0 gateway_first is true, so turn 0 is the gateway's; in round 1 it is false, so
      // turn 0 goes to curl and turn 1 to the gateway.
      if ((turn == 0) == gateway_first) g_first.push_back(gateway(first.url()).first_ms);
      else c_first.push_back(direct(first.url()).first_ms);
    }
    for (int turn = 0; turn < 2; ++turn) {
      rest();
      const bool is_gateway = (turn == 0) == gateway_first;
      // The rates divide by the whole time, connecting included. r.pieces counts deliveries, which
      // needn't match the pieces the peer sent, as TCP keeps no boundaries.
      const Run r = is_gateway ? gateway(stream.url()) : direct(stream.url());
      (is_gateway ? g_rate : c_rate).push_back(r.pieces / (r.total_ms / 1000));
      (is_gateway ? g_bytes : c_bytes).push_back(r.bytes / (r.total_ms / 1000) / 1e6);
    }
  }
  std::printf("%d rounds, stream of %d pieces of 100 bytes (medians; the paths take turns at going first)\n", rounds,
              pieces);
  std::printf("%-22s %14s %14s %10s\n", "", "gateway", "direct curl", "overhead");
  std::printf("%-22s %14.3f %14.3f %10.2f\n", "first chunk (ms)", median(g_first), median(c_first),
              median(g_first) / median(c_first));
  // The ratio is turned over for the rates, so that above 1 means a slower gateway in each row:
  // 400 against 500 chunks a second gives 1.25.
  std::printf("%-22s %14.0f %14.0f %10.2f\n", "chunks per second", median(g_rate), median(c_rate),
              median(c_rate) / median(g_rate));
  std::printf("%-22s %14.1f %14.1f %10.2f\n", "MB per second", median(g_bytes), median(c_bytes),
              median(c_bytes) / median(g_bytes));
  return 0;
}
