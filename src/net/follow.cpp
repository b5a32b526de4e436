/*
 * Sends hop after hop through one Transfer, asking the policy before each; the loop has no hop
 * limit, so the policy must end it.
 */
#include "net/follow.h"

namespace mavo::net {

std::string follow(Transfer& transfer, std::string url, HopPolicy& policy) {
  for (int hop = 0;; ++hop) {
    std::optional<HopRequest> request = policy.request(url, hop);
    if (!request) return url;
    HopOutcome outcome = transfer.run(*request, policy.limits());
    if (!outcome.redirect) return url;
    std::optional<std::string> next = policy.redirect(url, outcome);
    if (!next) return url;
    url = std::move(*next);
  }
}

}  // namespace mavo::net
