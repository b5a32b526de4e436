/*
 * Looks up packed front-end files in a table held in memory and prepares what is sent with them. A
 * found entry's slice of the shared blob is unpacked into a new buffer on every call, with no
 * cache, and its media type follows from the path's ending. The security policy is joined from the
 * same table's script digests.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

namespace mavo {

std::optional<Asset> Assets::find(std::string_view path) const {
  const AssetEntry* begin = m_table.entries;
  const AssetEntry* end = begin + m_table.count;
  // Needs the table in byte order; it yields the first path not below the one asked for, hence the
  // equality test next.
  auto it = std::lower_bound(begin, end, path, [](const AssetEntry& e, std::string_view p) { return e.path < p; });
  if (it == end || std::string_view(it->path) != path) return std::nullopt;
  Asset asset;
  asset.bytes.resize(it->raw_size);
  // Goes in as the buffer's capacity and comes back as the bytes written; a differing count is
  // treated as not found.
  size_t out = it->raw_size;
  auto rc = BrotliDecoderDecompress(it->size, m_table.blob + it->offset, &out,
                                    reinterpret_cast<uint8_t*>(asset.bytes.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || out != it->raw_size) return std::nullopt;
  asset.media_type = media_type_for(path);
  return asset;
}

std::string media_type_for(std::string_view path) {
  static const std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".wasm", "application/wasm"},
      {".glb", "model/gltf-binary"},
      {".webp", "image/webp"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
  };
  // Case-sensitive, and the order is free, since no listed ending is the tail of another.
  for (const auto& [ext, type] : types)
    if (path.ends_with(ext)) return std::string(type);
  return "application/octet-stream";
}

std::string content_security_policy(const std::vector<std::pair<std::string, std::string>>& directives,
                                    const AssetTable& table) {
  std::string csp;
  for (const auto& [name, sources] : directives) {
    if (!csp.empty()) csp += "; ";
    csp += name + " " + sources;
    // Without a script-src directive the digests are not added anywhere.
    if (name == "script-src")
      for (std::size_t i = 0; i < table.digest_count; ++i) csp += std::string(" ") + table.script_digests[i];
  }
  return csp;
}

}  // namespace mavo
