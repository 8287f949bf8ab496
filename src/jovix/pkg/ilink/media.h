// Steps of sending and fetching WeChat media, exposed for the client and its
// tests: the upload of one payload to the CDN and the numbers it yields.
#pragma once

#include "base/result.h"
#include "jovix/pkg/ilink/client.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>

namespace jovix::ilink {

// The largest encrypted file a download accepts (25 MiB plus one block), and
// the size its error names.
inline constexpr size_t kMaxDownloadCipher = 26'214'416;
inline constexpr size_t kMaxDownloadPlain = 26'214'400;

struct Uploaded {
  std::string download_param;  // the CDN's reference to the stored file
  std::string aes_key_hex;     // 32 lower-case hex digits
  int64_t cipher_size = 0;
};

// Asks for an upload slot (getuploadurl), encrypts `payload` under a fresh
// key and POSTs it to the CDN; the CDN's reference from X-Encrypted-Param.
boost::asio::awaitable<mirvane::base::Result<Uploaded>> upload_media(
    const Client& client, std::string to, std::string payload, int64_t media_type,
    Clock::time_point deadline);

// The `aes_key` this gateway writes into a MediaInfo: base64 of the hex text.
std::string media_aes_key(std::string_view key_hex);

// Lower-case hex MD5 digest.
std::string md5_hex(std::string_view data);

}  // namespace jovix::ilink
