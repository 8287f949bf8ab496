// Content types of bytes of unknown type, by the WHATWG MIME Sniffing
// rules for identifying a resource with an unknown MIME type (with the
// sniff-scriptable flag set, so that HTML, XML and PDF are told apart),
// over at most the first 512 bytes. Media the gateway receives get their
// content type from here, never from what the sender claims.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace jovix::mime {

inline constexpr std::size_t kSniffLength = 512;

// The computed MIME type, e.g. "image/png"; "text/plain" for bytes without
// binary data bytes and "application/octet-stream" when nothing matches.
std::string sniff(std::string_view data);

}  // namespace jovix::mime
