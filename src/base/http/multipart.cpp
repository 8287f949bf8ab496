/*
 * Builds a form by appending to one string. create() draws the boundary, each add call writes a
 * complete part ending in CRLF, and finish() appends the closing delimiter and moves the body out,
 * so it must come last. The request's header has to carry the same boundary, which content_type()
 * supplies.
 */
#include "base/http/multipart.h"

#include <openssl/rand.h>

#include <array>

namespace mirvane::base::http {

namespace {

std::string quote(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '"')
      out += "%22";
    else if (c == '\r')
      out += "%0D";
    else if (c == '\n')
      out += "%0A";
    else
      out += c;
  }
  return out;
}

// Drops line breaks rather than escaping them: the content type stands outside quotes, where a
// CRLF would begin a new header line.
std::string one_line(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

}  // namespace

mirvane::base::Result<Multipart> Multipart::create() {
  std::array<unsigned char, 24> raw{};
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1)
    return mirvane::base::Error("multipart: no random bytes for the boundary");
  static constexpr char kHex[] = "0123456789abcdef";
  Multipart m;
  // Each byte becomes two hex digits, high half first, so 0xa7 gives "a7" and 24 bytes give 48
  // characters.
  for (unsigned char b : raw) {
    m.boundary_ += kHex[b >> 4];
    m.boundary_ += kHex[b & 15];
  }
  return m;
}

void Multipart::add_field(std::string_view name, std::string_view value) {
  body_ += "--" + boundary_ + "\r\n";
  body_ += "Content-Disposition: form-data; name=\"" + quote(name) + "\"\r\n\r\n";
  // The value is neither escaped nor searched for the boundary; the boundary's 192 random bits are
  // what make a clash improbable.
  body_.append(value);
  body_ += "\r\n";
}

void Multipart::add_file(std::string_view name, std::string_view file_name,
                         std::string_view content_type, std::string_view data) {
  body_ += "--" + boundary_ + "\r\n";
  body_ += "Content-Disposition: form-data; name=\"" + quote(name) + "\"; filename=\"" +
           quote(file_name) + "\"\r\n";
  body_ += "Content-Type: " + one_line(content_type) + "\r\n\r\n";
  body_.append(data);
  body_ += "\r\n";
}

std::string Multipart::content_type() const {
  return "multipart/form-data; boundary=" + boundary_;
}

std::string Multipart::finish() {
  body_ += "--" + boundary_ + "--\r\n";
  return std::move(body_);
}

}  // namespace mirvane::base::http
