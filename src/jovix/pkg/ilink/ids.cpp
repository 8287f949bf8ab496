/*
 * Draws bytes from OpenSSL's random source and formats them as the identifiers a client sends.
 * Each random generator is a thin layer over a deterministic function, which lets tests check the
 * formatting with fixed input; a failed draw is passed up as an error.
 */
#include "jovix/pkg/ilink/ids.h"

#include "base/base64.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <fmt/format.h>

namespace jovix::ilink {

using mirvane::base::Error;
using mirvane::base::Result;

Result<std::string> random_bytes(size_t n) {
  std::string out(n, '\0');
  // RAND_bytes reports success as exactly 1; n = 0 skips the call and gives an empty string.
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
    return Error(fmt::format("ilink: random source: error {:#x}", ERR_get_error()));
  return out;
}

std::string uin_text(uint32_t number) { return mirvane::base::base64_encode(std::to_string(number)); }

Result<std::string> generate_uin() {
  MIRVANE_TRY(raw, random_bytes(4));
  const auto* b = reinterpret_cast<const unsigned char*>(raw.data());
  // The first byte is the lowest: 01 00 00 00 gives 1, whose text "1" encodes to "MQ==".
  uint32_t n = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  return uin_text(n);
}

std::string hex_lower(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0x0F]);
  }
  return out;
}

std::string client_id_from(std::string_view bytes16) {
  // Longer input is cut to 16 bytes and shorter input padded with zeros, so the fixed offsets
  // below exist.
  std::string b(bytes16.substr(0, 16));
  b.resize(16, '\0');
  b[6] = static_cast<char>((static_cast<unsigned char>(b[6]) & 0x0F) | 0x40);
  // Sets the top two bits to 10: 0xFF becomes 0xBF.
  b[8] = static_cast<char>((static_cast<unsigned char>(b[8]) & 0x3F) | 0x80);
  const std::string_view v(b);
  return hex_lower(v.substr(0, 4)) + "-" + hex_lower(v.substr(4, 2)) + "-" +
         hex_lower(v.substr(6, 2)) + "-" + hex_lower(v.substr(8, 2)) + "-" +
         hex_lower(v.substr(10, 6));
}

Result<std::string> new_client_id() {
  MIRVANE_TRY(raw, random_bytes(16));
  return client_id_from(raw);
}

std::string truncate_body(std::string_view body) {
  if (body.size() <= 200) return std::string(body);
  return std::string(body.substr(0, 200)) + "\xE2\x80\xA6";
}

}  // namespace jovix::ilink
