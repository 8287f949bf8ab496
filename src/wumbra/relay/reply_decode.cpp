#include "wumbra/relay/reply_decode.h"

#include "base/ascii.h"
#include "base/utf8.h"

#include <fmt/format.h>

namespace wumbra {

using mirvane::base::Error;

RelayError relay_decode_error(std::string_view what, Error cause) {
  return RelayError::of(RelayErrorKind::decode,
                        std::move(cause).context(fmt::format("cannot decode the relay's {}", what)));
}

namespace {

// Latin-1 maps byte for byte to U+0000-U+00FF; every other text is read as
// UTF-8 with U+FFFD for malformed bytes.
std::string decode_text(std::string_view body, std::string_view content_type) {
  std::string charset;
  std::string lower = mirvane::base::ascii_lower(content_type);
  if (auto at = lower.find("charset="); at != std::string::npos) {
    charset = lower.substr(at + 8);
    if (auto end = charset.find(';'); end != std::string::npos) charset.resize(end);
    while (!charset.empty() && (charset.back() == ' ' || charset.back() == '"')) charset.pop_back();
    while (!charset.empty() && (charset.front() == ' ' || charset.front() == '"')) charset.erase(0, 1);
  }
  std::string out;
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "us-ascii") {
    for (unsigned char c : body) {
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    return out;
  }
  for (std::size_t i = 0; i < body.size();) {
    char32_t cp = 0;
    std::size_t n = mirvane::base::utf8_decode_at(body, i, cp);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(body.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace

std::string relay_error_message(const RelayReply& reply) {
  if (reply.body_failed) return "";
  std::string text = decode_text(reply.body, reply.content_type);
  if (auto body = read_relay_record<ErrorBody>(text)) return std::move(body->error);
  return text;
}

}  // namespace wumbra
