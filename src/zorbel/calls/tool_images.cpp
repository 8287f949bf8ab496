#include "zorbel/calls/tool_images.h"

#include "base/base64.h"
#include "zorbel/base_names.h"
#include "zorbel/calls/blocking.h"
#include "zorbel/calls/http_fetch.h"
#include "zorbel/calls/tool_checks.h"
#include "zorbel/digest.h"

#include <algorithm>
#include <vector>

namespace zorbel {

using mirvane::base::Status;

namespace {

constexpr std::size_t kCacheMax = 4095;

Status put_image(const std::string& url, const std::string& bytes) {
  auto checked = validate_upload_url(url);
  if (!checked.ok()) return Error(checked.error().message());
  HttpOptions options;
  options.connect_timeout = std::chrono::seconds(10);
  options.total_timeout = std::chrono::seconds(30);
  options.max_redirects = 0;
  options.read_body = false;
  options.headers = {"Content-Type: image/jpeg"};
  auto reply = http_put_bytes(*checked, bytes, options);
  if (!reply.ok()) return std::move(reply).error();
  if (reply->status < 200 || reply->status > 299)
    return Error("HTTP " + std::to_string(reply->status));
  return {};
}

boost::asio::awaitable<Status> upload_image(std::string url, std::string bytes) {
  auto job = [url = std::move(url), bytes = std::move(bytes)] { return put_image(url, bytes); };
  co_return co_await run_blocking_result(std::move(job));
}

void erase_data(Value& image) {
  std::erase_if(image.as_object(), [](const codec::Member& m) { return m.key == "data"; });
}

}  // namespace

std::string image_data_digest(std::string_view base64_text) { return sha256_hex(base64_text); }

void screenshot_cache_forget(ScreenshotCache& cache, const std::string& link,
                             const std::string& session) {
  std::lock_guard lock(cache.mu);
  std::erase_if(cache.digests, [&](const auto& entry) {
    return std::get<0>(entry.first) == link && std::get<1>(entry.first) == session;
  });
}

boost::asio::awaitable<void> tool_images_upload(ScreenshotKey key, ScreenshotCache& cache,
                                                Value& result,
                                                std::optional<std::string> upload_url) {
  std::optional<std::string> previous;
  {
    std::lock_guard lock(cache.mu);
    auto it = cache.digests.find(key);
    if (it != cache.digests.end()) previous = it->second;
  }
  std::optional<std::string> remembered;
  std::vector<std::string> warnings;
  Value* images = result.is_object() ? result.find("images") : nullptr;
  if (images != nullptr && images->is_array()) {
    for (auto& image : images->as_array()) {
      const Value* data = image.is_object() ? image.find("data") : nullptr;
      if (data == nullptr || !data->is_string()) continue;
      std::string digest = image_data_digest(data->as_string());
      if (previous && *previous == digest) {
        erase_data(image);
        image.set("unchanged", true);
        continue;
      }
      auto bytes = mirvane::base::base64_decode(data->as_string());
      if (!bytes) continue;
      if (upload_url) {
        std::size_t length = data->as_string().size();
        Status sent = co_await upload_image(*upload_url, std::move(*bytes));
        if (sent.ok()) {
          erase_data(image);
          image.set("uploaded", true);
          image.set("bytes", Value(static_cast<uint64_t>(length)));
        } else {
          warnings.push_back("image_upload_failed: " + sent.error().full());
        }
      }
      remembered = std::move(digest);
    }
  }
  if (!warnings.empty()) {
    Value* list = result.find("warnings");
    if (list == nullptr || !list->is_array()) list = &result.set("warnings", Value::array());
    for (auto& w : warnings) list->push_back(Value(std::move(w)));
  }
  if (remembered) {
    std::lock_guard lock(cache.mu);
    if (cache.digests.size() > kCacheMax) cache.digests.clear();
    cache.digests[std::move(key)] = std::move(*remembered);
  }
}

}  // namespace zorbel
