/*
 * Sends and fetches WeChat attachments as coroutines. Sending starts in Client::send_media, which
 * classifies the data, shrinks pictures on a small thread pool and repeats upload_media until one
 * attempt succeeds; the reference and key it yields then go into a single message item.
 * upload_media draws the key before it asks for a slot, because the request already names the key
 * and the encrypted size, and only then encrypts and POSTs. Client::download goes the other way,
 * from the reference and key in a MediaInfo to the plain bytes. One time bound, fixed at the start
 * of a send, covers its attempts, its pauses and the final message.
 */
#include "jovix/pkg/ilink/media.h"

#include "base/base64.h"
#include "base/utf8.h"
#include "base/web_url.h"
#include "jovix/pkg/ilink/classify.h"
#include "jovix/pkg/ilink/ids.h"
#include "jovix/pkg/ilink/media_crypto.h"
#include "jovix/pkg/ilink/shrink.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <openssl/evp.h>

#include <fmt/format.h>

#include <optional>
#include <vector>

namespace jovix::ilink {

namespace asio = boost::asio;
using mirvane::base::Error;
using mirvane::base::Result;
using mirvane::base::Status;

namespace {

constexpr auto kSendMediaTime = std::chrono::seconds(90);
constexpr auto kAttemptPause = std::chrono::milliseconds(1500);
constexpr int kFileAttempts = 2;
constexpr size_t kMaxCDNErrorBody = 512;

// Pictures are decoded and encoded here, away from the threads that carry
// the network calls. Never destroyed nor joined: a picture still being
// shrunk when the process exits is simply dropped with it.
asio::thread_pool& image_pool() {
  // Two threads, so at most two pictures are being shrunk at a time and further ones wait in the
  // queue.
  static auto& pool = *new asio::thread_pool(2);
  return pool;
}

// `data`, `name` and `step` are only referred to, so the caller must keep them alive until this is
// done; send_media does so by awaiting it in the same expression.
asio::awaitable<Shrunk> shrink_off_thread(std::string_view data, std::string_view name,
                                          const ShrinkStep& step) {
  co_return co_await asio::co_spawn(
      image_pool(), [&]() -> asio::awaitable<Shrunk> { co_return shrink_image_to(data, name, step); },
      asio::use_awaitable);
}

// Why the caller's bound has ended, if it has.
asio::awaitable<std::optional<Error>> ended(Clock::time_point deadline) {
  // Cancellation is looked at before the clock, so it is the reason given when both have ended the
  // bound.
  auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) co_return Error("cancelled");
  if (deadline != kNoDeadline && Clock::now() >= deadline) co_return Error("deadline exceeded");
  co_return std::nullopt;
}

// Waits `pause`, or less when the bound ends first; the bound's error then.
asio::awaitable<Status> wait(Clock::duration pause, Clock::time_point deadline) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const auto until = detail::bound(deadline, pause);
  timer.expires_at(until);
  // as_tuple hands the timer's error back as a value, so a wait that is cut off becomes a Status
  // instead of an exception.
  auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  if (ec) co_return Error("cancelled");
  // The timer may have been shortened to the deadline, so a wait that ran out normally can still
  // mean that the time is over.
  if (auto why = co_await ended(deadline)) co_return *why;
  co_return Status{};
}

// Keeps the order of the attempts, one error per line, so the final error tells how each of them
// failed.
Error joined(const std::vector<std::string>& errors) {
  std::string text;
  for (const auto& e : errors) {
    if (!text.empty()) text.push_back('\n');
    text += e;
  }
  return Error(std::move(text));
}

}  // namespace

std::string md5_hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), digest, &n, EVP_md5(), nullptr);
  // MD5 sets n to 16, so the text has 32 digits; the buffer is larger because it is sized for the
  // longest digest OpenSSL knows.
  return hex_lower(std::string_view(reinterpret_cast<const char*>(digest), n));
}

std::string media_aes_key(std::string_view key_hex) {
  // Encodes the 32 hex characters and not the 16 bytes they stand for, which gives 44 characters.
  // media_key undoes both layers.
  return mirvane::base::base64_encode(key_hex);
}

// Makes a single try; repeating is left to send_media. `client` is held by reference and must
// outlive the coroutine, while `to` and `payload` belong to its frame.
asio::awaitable<Result<Uploaded>> upload_media(const Client& client, std::string to,
                                               std::string payload, int64_t media_type,
                                               Clock::time_point deadline) {
  // Both values are drawn anew on each call, so a repeated upload does not reuse the key of the
  // failed one.
  auto file_key = random_bytes(16);
  if (!file_key.ok()) co_return std::move(file_key).error();
  auto aes_key = random_bytes(16);
  if (!aes_key.ok()) co_return std::move(aes_key).error();
  const std::string file_key_hex = hex_lower(*file_key);
  const std::string aes_key_hex = hex_lower(*aes_key);
  // Worked out ahead of the encryption because the slot request needs it. A payload of 1000 bytes
  // gives (62 + 1) * 16 = 1008, the size encrypt_ecb produces later.
  const size_t cipher_size = padded_size(payload.size());

  nlohmann::ordered_json ask = nlohmann::ordered_json::object();
  ask["filekey"] = file_key_hex;
  ask["media_type"] = media_type;
  ask["to_user_id"] = to;
  // The raw size and digest describe the payload before encryption, which for a picture is the
  // shrunk one, while `filesize` counts the encrypted bytes.
  ask["rawsize"] = payload.size();
  ask["rawfilemd5"] = md5_hex(payload);
  ask["filesize"] = cipher_size;
  ask["no_need_thumb"] = true;
  ask["aeskey"] = aes_key_hex;
  ask["base_info"] = base_info();
  auto slot = co_await client.post<UploadURLResponse>("/ilink/bot/getuploadurl", ask, deadline);
  if (!slot.ok()) co_return std::move(slot).error().context("ilink getuploadurl");
  // A request that went through can still carry a refusal in `ret`, so both levels are checked
  // before the slot is used.
  if (slot->ret != 0)
    co_return Error(fmt::format("ilink getuploadurl: ret={} errmsg={}", slot->ret, slot->errmsg));

  auto cipher = encrypt_ecb(payload, *aes_key);
  if (!cipher.ok()) co_return std::move(cipher).error();

  // A full URL in the reply wins. Otherwise the URL is built from upload_param, encoded so that a
  // "&" or "+" in it cannot alter the query.
  std::string url(mirvane::base::trim_unicode_space(slot->upload_full_url));
  if (url.empty()) {
    if (slot->upload_param.empty()) co_return Error("ilink getuploadurl: no upload URL");
    url = detail::trim_slashes(client.cdn_base_url) + "/upload?encrypted_query_param=" +
          mirvane::base::form_value_encode(slot->upload_param) + "&filekey=" + mirvane::base::form_value_encode(file_key_hex);
  }

  // Measured only now, since the slot request and the encryption have used up part of the bound.
  auto left = detail::time_left(deadline);
  if (!left.ok()) co_return std::move(left).error().context("ilink cdn upload");
  mirvane::base::http::Request req;
  req.method = "POST";
  req.url = std::move(url);
  req.headers = {{"Content-Type", "application/octet-stream"}};
  req.body = std::move(cipher).value();
  req.deadline = *left;
  // The reply's body serves only the error text below, so a short limit is enough.
  req.max_body = kMaxCDNErrorBody;
  mirvane::base::http::Client http = client.http();  // held while the request runs
  auto res = co_await http.fetch(std::move(req), asio::use_awaitable);
  if (!res.ok()) co_return std::move(res).error().context("ilink cdn upload");
  if (res->status != 200)
    co_return Error(fmt::format("ilink cdn upload: HTTP {}: {}", res->status, res->body));
  // On success the reference comes from this header and the body is ignored. A 200 without the
  // header counts as a failure, as the message would have nothing to point to.
  std::string param = res->header("x-encrypted-param");
  if (param.empty()) co_return Error("ilink cdn upload: missing X-Encrypted-Param");
  co_return Uploaded{std::move(param), aes_key_hex, static_cast<int64_t>(cipher_size)};
}

// Pictures get one attempt per shrink step and other kinds get kFileAttempts. Only the upload is
// repeated: once it has succeeded, the status of send_item is returned as it is.
asio::awaitable<Status> Client::send_media(std::string to, std::string context_token,
                                           std::string file_name, std::string data,
                                           std::string content_type,
                                           Clock::time_point deadline) const {
  if (data.empty()) co_return Error("ilink: empty attachment");
  const MediaKind kind = classify(file_name, content_type);
  // Fixed once, before the first attempt, so that retries share the time instead of each starting
  // a new 90 seconds.
  const auto until = detail::bound(deadline, kSendMediaTime);
  const auto& steps = shrink_steps();
  const int attempts = kind == MediaKind::image ? static_cast<int>(steps.size()) : kFileAttempts;

  std::vector<std::string> errors;
  std::optional<Uploaded> uploaded;
  for (int n = 1; n <= attempts; ++n) {
    if (n > 1) {
      auto waited = co_await wait(kAttemptPause, until);
      if (!waited.ok()) {
        // Added after the upload errors, so the joined text also tells why the retries stopped.
        errors.push_back(waited.error().full());
        break;
      }
    }
    // Every attempt starts again from the caller's data.
    std::string payload = data;
    if (kind == MediaKind::image) {
      // `n` counts from 1 and the steps from 0, so the second attempt uses steps[1].
      Shrunk shrunk = co_await shrink_off_thread(data, file_name, steps[static_cast<size_t>(n - 1)]);
      payload = std::move(shrunk.data);
    }
    // Taken before the payload is moved away, because the error text below needs it.
    const size_t payload_size = payload.size();
    auto up = co_await upload_media(*this, to, std::move(payload), upload_media_type(kind), until);
    if (up.ok()) {
      uploaded = std::move(up).value();
      break;
    }
    errors.push_back(fmt::format("upload {} ({} bytes): {}", n, payload_size, up.error().full()));
    if (co_await ended(until)) break;
  }
  if (!uploaded) co_return joined(errors);

  const MediaInfo media{uploaded->download_param, media_aes_key(uploaded->aes_key_hex), 1};
  Item item;
  item.type = item_type(kind);
  switch (kind) {
    case MediaKind::image:
      item.image_item = ImageItem{"", media, uploaded->cipher_size};
      break;
    case MediaKind::video:
      item.video_item = VideoItem{media, uploaded->cipher_size};
      break;
    case MediaKind::file:
      // `len` is the plain size as text, unlike the encrypted sizes given for pictures and videos.
      // Files are not shrunk, so data.size() is also what was uploaded.
      item.file_item =
          FileItem{media, file_name.empty() ? std::string("file") : file_name, std::to_string(data.size())};
      break;
  }
  co_return co_await send_item(std::move(to), std::move(context_token), std::move(item), until);
}

asio::awaitable<Result<std::string>> Client::download(std::optional<MediaInfo> media,
                                                       Clock::time_point deadline) const {
  if (!media || media->encrypt_query_param.empty()) co_return Error("ilink: no media reference");
  auto left = detail::time_left(deadline);
  if (!left.ok()) co_return std::move(left).error();
  mirvane::base::http::Request req;
  req.method = "GET";
  req.url = detail::trim_slashes(cdn_base_url) + "/download?encrypted_query_param=" +
            mirvane::base::form_value_encode(media->encrypt_query_param);
  req.deadline = *left;
  // The extra byte leaves room to tell a file of exactly the limit from a larger one in the size
  // check below.
  req.max_body = kMaxDownloadCipher + 1;
  mirvane::base::http::Client http = http_;  // held while the request runs
  auto res = co_await http.fetch(std::move(req), asio::use_awaitable);
  if (!res.ok()) co_return std::move(res).error();
  if (res->status != 200) co_return Error(fmt::format("ilink cdn: HTTP {}", res->status));
  // A plain file of 26,214,400 bytes gains a full padding block and arrives as 26,214,416, which
  // still passes; the error names the plain limit.
  if (res->body.size() > kMaxDownloadCipher)
    co_return Error(fmt::format("ilink cdn: attachment over {} bytes", kMaxDownloadPlain));
  auto key = media_key(media->aes_key);
  if (!key.ok()) co_return std::move(key).error();
  co_return decrypt_ecb(res->body, *key);
}

}  // namespace jovix::ilink
