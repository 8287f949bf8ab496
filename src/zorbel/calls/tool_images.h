// Screenshots of tool results once the caller asked for them: an image
// equal to the last one delivered for the same source is left out and
// marked unchanged; the others are uploaded to the call's upload address
// when there is one. Failed uploads become warnings of the result.
#pragma once

#include "base/codec/value.h"

#include <boost/asio/awaitable.hpp>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace zorbel {

// (link text, session, application, window).
using ScreenshotKey = std::tuple<std::string, std::string, std::string, std::string>;

// The digest of the last image delivered for each source. Thread-safe
// through `mu`.
struct ScreenshotCache {
  std::mutex mu;
  std::map<ScreenshotKey, std::string> digests;
};

// Lower-case hexadecimal SHA-256 of the base64 text itself.
std::string image_data_digest(std::string_view base64_text);

// Drops every entry of the link text and session.
void screenshot_cache_forget(ScreenshotCache& cache, const std::string& link,
                             const std::string& session);

boost::asio::awaitable<void> tool_images_upload(ScreenshotKey key, ScreenshotCache& cache,
                                                mirvane::base::codec::Value& result,
                                                std::optional<std::string> upload_url);

}  // namespace zorbel
