// Build-time generator: turns config/ and the front-end build into C++ that is
// compiled into the host. Outputs are rewritten only when their text changes,
// so an unchanged front end does not relink the program.
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_if_changed(const fs::path& p, const std::string& text) {
  if (fs::exists(p) && read_file(p) == text) return;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string sha256_base64(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return std::string(reinterpret_cast<char*>(b64), n);
}

std::string brotli(const std::string& data, int quality) {
  size_t out_size = BrotliEncoderMaxCompressedSize(data.size());
  std::string out(out_size ? out_size : 64, '\0');
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &out_size,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli compression failed");
  out.resize(out_size);
  return out;
}

// A C++ string literal that holds any bytes.
std::string literal(const std::string& s) {
  std::string out = "\"";
  static const char* hex = "0123456789abcdef";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
      out += "\"\"";  // ends the hex escape
    }
  }
  return out + "\"";
}

std::string incbin(const std::string& symbol, const fs::path& file) {
  std::string path = fs::absolute(file).string();
  return "__asm__(\".section .rodata\\n.balign 16\\n.global " + symbol + "\\n" + symbol + ":\\n.incbin " +
         "\\\"" + path + "\\\"\\n.global " + symbol + "_end\\n" + symbol +
         "_end:\\n.previous\\n\");\nextern \"C\" const unsigned char " + symbol + "[];\nextern \"C\" const unsigned char " +
         symbol + "_end[];\n";
}

int gen_config(const fs::path& app, const fs::path& caps, const fs::path& icon, const fs::path& out) {
  json a = json::parse(read_file(app));
  json c = json::parse(read_file(caps));
  for (const char* key : {"productName", "version", "identifier", "windows", "security"})
    if (!a.contains(key)) throw std::runtime_error(std::string("config/app.json lacks ") + key);
  if (!c.contains("grants") || !c.contains("windows")) throw std::runtime_error("config/capabilities.json lacks grants");
  read_file(icon);  // fails the build early when the icon is missing
  std::string text = "// Generated from config/ by mavo_gen. Do not edit.\n#include \"shell/config.h\"\n\n";
  text += incbin("mavo_icon_png", icon);
  text += "namespace mavo::generated {\n";
  text += "const char* const app_json = " + literal(a.dump()) + ";\n";
  text += "const char* const capabilities_json = " + literal(c.dump()) + ";\n";
  text += "std::string icon_png() { return std::string(reinterpret_cast<const char*>(mavo_icon_png), "
          "static_cast<size_t>(mavo_icon_png_end - mavo_icon_png)); }\n";
  text += "}  // namespace mavo::generated\n";
  write_if_changed(out, text);
  return 0;
}

int gen_assets(const fs::path& dist, const fs::path& out_cpp, const fs::path& out_bin, int quality) {
  if (!fs::exists(dist / "companion.html") || !fs::exists(dist / "panel.html"))
    throw std::runtime_error("the front-end build is missing in " + dist.string() + " (run the front-end build first)");
  struct Entry {
    std::string path;
    size_t offset, size, raw_size;
  };
  std::vector<fs::path> files;
  // Of the WebAssembly in the build the program serves only the speech
  // engine's runtime under /ort/; the rest belongs to the browser preview (sql.js).
  for (const auto& e : fs::recursive_directory_iterator(dist)) {
    if (!e.is_regular_file()) continue;
    bool runtime = fs::relative(e.path(), dist).generic_string().starts_with("ort/");
    if (e.path().extension() != ".wasm" || runtime) files.push_back(e.path());
  }
  std::vector<std::pair<std::string, fs::path>> named;
  for (const auto& f : files) named.emplace_back("/" + fs::relative(f, dist).generic_string(), f);
  std::sort(named.begin(), named.end());

  // Reuse the previous blob when no input changed: brotli at full quality is slow.
  std::string manifest;
  for (const auto& [path, file] : named)
    manifest += path + " " + std::to_string(fs::file_size(file)) + " " +
                sha256_base64(read_file(file)) + "\n";
  fs::path manifest_path = out_bin.string() + ".manifest";
  if (fs::exists(manifest_path) && fs::exists(out_bin) && fs::exists(out_cpp) &&
      read_file(manifest_path) == manifest + std::to_string(quality))
    return 0;

  std::string blob;
  std::vector<Entry> entries;
  std::vector<std::string> digests;
  for (const auto& [path, file] : named) {
    std::string raw = read_file(file);
    // Full quality on the 20 MB speech runtime costs most of a minute a build
    // for a few hundred KB; large files take a faster setting.
    std::string packed = brotli(raw, raw.size() > (4u << 20) ? std::min(quality, 9) : quality);
    while (blob.size() % 16) blob.push_back('\0');
    entries.push_back({path, blob.size(), packed.size(), raw.size()});
    blob += packed;
    if (path.ends_with(".js") || path.ends_with(".mjs")) digests.push_back("'sha256-" + sha256_base64(raw) + "'");
  }
  std::sort(digests.begin(), digests.end());
  {
    fs::create_directories(out_bin.parent_path());
    std::ofstream out(out_bin, std::ios::binary);
    out << blob;
    if (!out) throw std::runtime_error("cannot write " + out_bin.string());
  }
  std::string text = "// Generated from the front-end build by mavo_gen. Do not edit.\n#include \"shell/assets.h\"\n\n";
  text += incbin("mavo_assets_blob", out_bin);
  text += "namespace mavo::generated {\nnamespace {\nconst AssetEntry entries[] = {\n";
  for (const auto& e : entries)
    text += "  {" + literal(e.path) + ", " + std::to_string(e.offset) + ", " + std::to_string(e.size) + ", " +
            std::to_string(e.raw_size) + "},\n";
  text += "};\nconst char* const digests[] = {\n";
  for (const auto& d : digests) text += "  " + literal(d) + ",\n";
  if (digests.empty()) text += "  nullptr,\n";
  text += "};\n}  // namespace\n";
  text += "AssetTable asset_table() {\n  return AssetTable{entries, " + std::to_string(entries.size()) +
          ", mavo_assets_blob, digests, " + std::to_string(digests.size()) + "};\n}\n}  // namespace mavo::generated\n";
  write_if_changed(out_cpp, text);
  write_if_changed(manifest_path, manifest + std::to_string(quality));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 5 && a[0] == "config") return gen_config(a[1], a[2], a[3], a[4]);
    if (a.size() >= 4 && a[0] == "assets") return gen_assets(a[1], a[2], a[3], a.size() > 4 ? std::stoi(a[4]) : 11);
    std::cerr << "usage: mavo_gen config APP CAPS ICON OUT | assets DIST OUT.cpp OUT.bin [QUALITY]\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "mavo_gen: " << e.what() << "\n";
    return 1;
  }
}
