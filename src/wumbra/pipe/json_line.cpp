#include "wumbra/pipe/json_line.h"

#include "base/codec/parse.h"
#include "base/codec/writer.h"
#include "base/utf8.h"
#include "wumbra/pipe/texts.h"

namespace wumbra {

namespace asio = boost::asio;
namespace codec = mirvane::base::codec;
using mirvane::base::Error;
using mirvane::base::Result;

namespace {

// The length of the longest prefix of a well-formed character at s[i] (at
// least 1): the part one U+FFFD stands for.
std::size_t invalid_run(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  int need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b == 0xE0) {
    need = 2, lo = 0xA0;
  } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
    need = 2;
  } else if (b == 0xED) {
    need = 2, hi = 0x9F;
  } else if (b == 0xF0) {
    need = 3, lo = 0x90;
  } else if (b >= 0xF1 && b <= 0xF3) {
    need = 3;
  } else if (b == 0xF4) {
    need = 3, hi = 0x8F;
  } else {
    return 1;
  }
  std::size_t len = 1;
  for (int k = 0; k < need && i + len < s.size(); ++k) {
    const auto c = static_cast<unsigned char>(s[i + len]);
    const unsigned char l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xBF;
    if (c < l || c > h) break;
    ++len;
  }
  return len;
}

}  // namespace

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c;
    const std::size_t n = mirvane::base::utf8_decode_at(s, i, c);
    if (n > 0) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      i += invalid_run(s, i);
    }
  }
  return out;
}

asio::awaitable<Result<std::optional<std::string>>> peer_read_line(ByteStream& link) {
  std::string line;
  for (;;) {
    std::uint8_t b;
    auto n = co_await link.read_some(std::span(&b, 1));
    if (!n) co_return std::move(n).error();
    if (*n == 0) co_return std::optional<std::string>();
    if (b == '\n') co_return std::optional<std::string>(utf8_lossy(line));
    if (line.size() >= kMaxLineBytes) co_return Error(kLineTooLong);
    line.push_back(static_cast<char>(b));
  }
}

Result<std::string> encode_json_line(const codec::Value& v) {
  codec::TextWriter w(codec::Style::compact);
  w.value(v);
  if (w.error()) return Error(*w.error());
  std::string text = w.take();
  text.push_back('\n');
  return text;
}

asio::awaitable<Result<codec::Value>> peer_send_request(ByteStream& link,
                                                        const codec::Value& request) {
  auto line = encode_json_line(request);
  if (!line) co_return std::move(line).error();
  auto st = co_await link.write_all(
      std::span(reinterpret_cast<const std::uint8_t*>(line->data()), line->size()));
  if (!st) co_return std::move(st).error();
  auto reply = co_await peer_read_line(link);
  if (!reply) co_return std::move(reply).error();
  if (!*reply) co_return Error(translate("the device closed the connection"));
  auto value = codec::parse(**reply);
  if (!value) co_return std::move(value).error();
  if (const codec::Value* err = value->find("error"); err && err->is_string())
    co_return Error(err->as_string());
  co_return std::move(*value);
}

}  // namespace wumbra
