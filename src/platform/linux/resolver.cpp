/*
 * Asks the system's resolver for a host's addresses and returns them as numeric text in the order
 * it gave them, blocking the calling thread until it answers.
 */
#include "platform/resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

namespace mavo::platform {
namespace {

class SystemResolver final : public Resolver {
 public:
  Result<std::vector<std::string>> resolve(const std::string& host, int port) override {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the same address would come back once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) return fail(gai_strerror(rc));
    // Taken over only after success; the loop below walks the list while this owns it.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(found, &freeaddrinfo);
    std::vector<std::string> out;
    for (addrinfo* a = found; a; a = a->ai_next) {
      char text[INET6_ADDRSTRLEN] = {};
      const void* raw = nullptr;
      if (a->ai_family == AF_INET) raw = &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr;
      if (a->ai_family == AF_INET6) raw = &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr;
      // An entry of another family leaves raw null and is passed over, so the result can be empty
      // without being an error.
      if (raw && inet_ntop(a->ai_family, raw, text, sizeof text)) out.emplace_back(text);
    }
    return out;
  }
};

}  // namespace

std::unique_ptr<Resolver> make_resolver() { return std::make_unique<SystemResolver>(); }

}  // namespace mavo::platform
