#pragma once
// The front end, compiled into the program as brotli-packed entries keyed by
// the exact path the pages request.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mavo {

struct AssetEntry {
  const char* path;
  std::size_t offset;
  std::size_t size;      // packed bytes
  std::size_t raw_size;  // bytes once unpacked
};

struct AssetTable {
  const AssetEntry* entries;  // sorted by path
  std::size_t count;
  const unsigned char* blob;
  const char* const* script_digests;  // "'sha256-...'", sorted
  std::size_t digest_count;
};

namespace generated {
AssetTable asset_table();
}

struct Asset {
  std::string bytes;
  std::string media_type;
};

class Assets {
 public:
  explicit Assets(AssetTable table) : m_table(table) {}
  // Exact-path lookup; nothing for an unknown path.
  std::optional<Asset> find(std::string_view path) const;
  std::size_t size() const { return m_table.count; }
  const AssetTable& table() const { return m_table; }

 private:
  AssetTable m_table;
};

std::string media_type_for(std::string_view path);

// The policy sent with every page: the configured directives, with every
// script digest added to script-src.
std::string content_security_policy(const std::vector<std::pair<std::string, std::string>>& directives,
                                    const AssetTable& table);

}  // namespace mavo
