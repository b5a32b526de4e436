/*
 * Listens on a loopback port and gives each accepted connection its own thread, which reads one
 * request, records it, lets the handler write the answer and closes the socket. The mutex guards
 * the recorded requests and the thread list while the acceptor runs. Setting m_stop ends the
 * accept loop, but the destructor still joins the connection threads, so a handler that never
 * returns would hang it.
 */
#include "tests/net/support/peer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace mavo::test {
namespace {

std::string lower(std::string s) {
  // tolower is undefined for a negative char, hence the cast to unsigned.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// Reads one request (head and a Content-Length body); false on a closed socket.
bool read_request(int fd, SeenRequest& out) {
  std::string data;
  char buf[4096];
  std::size_t head_end;
  // Searches all the data again after each recv, so a blank line split over two reads is still
  // found.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    data.append(buf, static_cast<std::size_t>(n));
  }
  std::size_t line_end = data.find("\r\n");
  std::string first = data.substr(0, line_end);
  auto sp1 = first.find(' '), sp2 = first.rfind(' ');
  out.method = first.substr(0, sp1);
  out.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  // The last header's line break is the one at head_end, so pos then passes it and the loop ends.
  // Without headers line_end equals head_end: for "GET / HTTP/1.1" both are 14, pos starts at 16
  // and the loop is skipped.
  for (std::size_t pos = line_end + 2; pos < head_end;) {
    std::size_t next = data.find("\r\n", pos);
    std::string line = data.substr(pos, next - pos);
    if (auto colon = line.find(':'); colon != std::string::npos)
      out.headers[lower(line.substr(0, colon))] = trim(line.substr(colon + 1));
    pos = next + 2;
  }
  // The recv that completed the head may have brought part of the body. With a length of 10 and 4
  // bytes here, the loop below waits for 6 more.
  out.body = data.substr(head_end + 4);
  std::size_t length = out.headers.count("content-length") ? std::stoul(out.headers["content-length"]) : 0;
  while (out.body.size() < length) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    out.body.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

void PeerConnection::send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // May take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client that hung up
    // into an error return instead of a SIGPIPE that would end the test process.
    ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void PeerConnection::send_head(int status, const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " Status\r\nConnection: close\r\n";
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  send(head + "\r\n");
}

void PeerConnection::pause(int ms) { m_peer.wait_stop(ms); }

Peer::Peer(Handler handler) : m_handler(std::move(handler)) {
  m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Port 0 from the zeroed address lets the kernel choose a free one; getsockname below reads it
  // back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listen, 16) != 0)
    throw std::runtime_error("peer: cannot listen");
  socklen_t len = sizeof addr;
  ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
  m_port = ntohs(addr.sin_port);
  m_acceptor = std::thread([this] { accept_loop(); });
}

Peer::~Peer() {
  m_stop = true;
  m_cv.notify_all();
  // Once the acceptor has ended, nothing polls m_listen or adds to m_threads, so the one can be
  // closed and the other walked without the lock.
  m_acceptor.join();
  ::close(m_listen);
  for (auto& t : m_threads) t.join();
}

std::string Peer::url(const std::string& host, const std::string& path) const {
  return "http://" + host + ":" + std::to_string(m_port) + path;
}

std::vector<SeenRequest> Peer::seen() const {
  std::lock_guard lock(m_mutex);
  return m_seen;
}

void Peer::wait_stop(int ms) {
  std::unique_lock lock(m_mutex);
  m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop.load(); });
}

void Peer::accept_loop() {
  while (!m_stop) {
    pollfd p{m_listen, POLLIN, 0};
    // The 50 ms limit lets the loop look at m_stop again even if no client connects.
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept(m_listen, nullptr, nullptr);
    if (fd < 0) continue;
    ++m_connections;
    std::lock_guard lock(m_mutex);
    m_threads.emplace_back([this, fd] { serve(fd); });
  }
}

void Peer::serve(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  SeenRequest request;
  if (read_request(fd, request)) {
    {
      // Recorded before the handler runs, so seen() has the request even while the handler stalls.
      // The lock must end with this block, as pause() takes the same mutex.
      std::lock_guard lock(m_mutex);
      m_seen.push_back(request);
    }
    PeerConnection connection(*this, fd);
    m_handler(connection, request);
  }
  ::close(fd);
}

}  // namespace mavo::test
