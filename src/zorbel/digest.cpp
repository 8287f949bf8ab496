/*
 * Hashes the bytes in one call to OpenSSL and spells each digest byte as two hex digits, high half
 * first, so 0x0a becomes "0a".
 */
#include "zorbel/digest.h"

#include <openssl/sha.h>

namespace zorbel {

std::string sha256_hex(std::string_view bytes) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : d) {
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
  }
  return out;
}

}  // namespace zorbel
