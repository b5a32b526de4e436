#pragma once
// web_fetch: one page read under the address rules, the site's robots.txt,
// hand-followed redirects, a size cap and time limits. Every failure is one
// sentence for the chat.
#include <cstdint>
#include <functional>
#include <string>

#include "core/json.h"
#include "core/result.h"
#include "web/address.h"
#include "web/web_state.h"

namespace mavo::web {

inline constexpr const char* kPageUserAgent =
    "MavoDesktopCompanion/0.2.0 (personal desktop assistant; reads pages the user asks about)";
inline constexpr std::size_t kPageLimit = 2097152;
inline constexpr std::size_t kRobotsLimit = 262144;

struct FetchedPage {
  std::string url;
  int status = 0;
  std::string content_type;
  std::string body;
  bool truncated = false;
  std::int64_t retrieved_at = 0;
};

json to_json(const FetchedPage& page);

// Runs on the calling thread until done or cancelled through id. token: the
// fetch's entry in state.running when the caller registered it already (a
// fetch that waited for a thread); its entry is removed at the end either way.
Result<FetchedPage> web_fetch(WebState& state, const std::string& id, const std::string& url,
                              const ConnectOverride& connect_override = {},
                              std::shared_ptr<CancelToken> token = nullptr);

}  // namespace mavo::web
