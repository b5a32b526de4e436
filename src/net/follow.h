#pragma once
// Redirects followed by hand: the caller's policy builds every hop's request
// and judges every redirect, so each target meets the caller's own rules
// again (the gateway's endpoint policy, the page reader's address rules).
#include <optional>
#include <string>

#include "net/transfer.h"

namespace mavo::net {

class HopPolicy {
 public:
  virtual ~HopPolicy() = default;
  // The request for hop number `hop` (0 for the first) to url; none when the
  // hop may not be sent, after the policy has recorded or reported why.
  virtual std::optional<HopRequest> request(const std::string& url, int hop) = 0;
  // The address a redirect from url leads to; none when it may not be
  // followed (the policy has recorded or reported why).
  virtual std::optional<std::string> redirect(const std::string& url, const HopOutcome& outcome) = 0;
  // The limits of the next exchange; the reference stays valid while it runs.
  virtual const HopLimits& limits() = 0;
};

// Runs hops until one answers with something other than a redirect or the
// policy stops; returns the address of the last hop sent.
std::string follow(Transfer& transfer, std::string url, HopPolicy& policy);

}  // namespace mavo::net
