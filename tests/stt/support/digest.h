#pragma once
// The hex SHA-256 of some bytes, as a catalogue entry names its file's.
#include <openssl/sha.h>

#include <string>

namespace mavo::test {

inline std::string sha256_hex(const std::string& bytes) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), md);
  std::string out;
  for (unsigned char b : md) out += {"0123456789abcdef"[b >> 4], "0123456789abcdef"[b & 15]};
  return out;
}

}  // namespace mavo::test
