// The gateway's client of the WeChat iLink bot API: QR-code login, the long
// poll for incoming messages, text and typing notices, and media through the
// WeChat CDN (media.cpp). It keeps no state between calls and never retries.
//
// Every operation is a coroutine on the caller's executor. The caller bounds
// it with a deadline (Clock::time_point::max() for none) and may cancel it
// through the awaiting coroutine's cancellation slot; each operation also
// sets its own deadline, the earlier of the two applies. Errors are values;
// a transport error (a deadline included) comes back as the HTTP client's
// error, wrapped by the operation's prefix. A cancelled operation stops at
// once; with Asio's default (this_coro::throw_if_cancelled) it ends with
// operation_aborted thrown at its next wait, with that setting off it
// returns its errors so far ("cancelled" for a cancelled pause).
//
// A Client holds no mutable state after it is set up; it may be shared by
// concurrent calls.
#pragma once

#include "base/result.h"
#include "base/http/client.h"
#include "jovix/pkg/ilink/records.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace jovix::ilink {

using Clock = std::chrono::steady_clock;
inline constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

// The built-in base addresses, used when the settings leave them empty.
inline constexpr std::string_view kDefaultBaseURL = "https://ilinkai.weixin.qq.com";
inline constexpr std::string_view kDefaultCDNBaseURL = "https://novac2c.cdn.weixin.qq.com/c2c";

// `base`, or the built-in iLink address when it is empty.
std::string or_default(std::string_view base);

class Client {
 public:
  // A client for a bot: an empty `creds.base_url` becomes the built-in iLink
  // address, the CDN address is the built-in one, and the client draws its
  // own UIN. Callers replace `creds.base_url` and `cdn_base_url` by their
  // settings right after, when those are set. Fails only when the random
  // source does.
  static mirvane::base::Result<Client> create(mirvane::base::http::Client http, Credentials creds);

  // The same, then the gateway's address settings (the iLink API and the
  // CDN) take the place of the credentials' and the built-in addresses
  // where they are not empty.
  struct Addresses {
    std::string base_url;
    std::string cdn_url;
  };
  static mirvane::base::Result<Client> create(mirvane::base::http::Client http, Credentials creds,
                                              const Addresses& settings);

  Credentials creds;
  std::string cdn_base_url;

  const std::string& uin() const { return uin_; }

  // POST getupdates with the cursor (empty on the first call); the answer
  // whatever its `ret` and `errcode` (the caller acts on them). 40 s.
  boost::asio::awaitable<mirvane::base::Result<UpdatesResponse>> get_updates(
      std::string cursor, Clock::time_point deadline = kNoDeadline) const;

  // One message with one text item, the text unchanged. 15 s.
  boost::asio::awaitable<mirvane::base::Status> send_text(
      std::string to, std::string context_token, std::string text,
      Clock::time_point deadline = kNoDeadline) const;

  // The typing notice: a fresh typing ticket from getconfig, then sendtyping
  // with it (nothing is sent without a ticket). Both under one 8 s deadline.
  boost::asio::awaitable<mirvane::base::Status> send_typing(
      std::string to, std::string context_token, Clock::time_point deadline = kNoDeadline) const;

  // Sends one file (see media.cpp): pictures are shrunk before upload
  // attempts, everything is encrypted, uploaded to the CDN and then sent as a
  // message item. All attempts and the message together: 90 s.
  boost::asio::awaitable<mirvane::base::Status> send_media(
      std::string to, std::string context_token, std::string file_name, std::string data,
      std::string content_type, Clock::time_point deadline = kNoDeadline) const;

  // Fetches and decrypts a file a user sent. No deadline of its own.
  boost::asio::awaitable<mirvane::base::Result<std::string>> download(
      std::optional<MediaInfo> media, Clock::time_point deadline = kNoDeadline) const;

  // The request frame: POST a JSON body to `path` below `creds.base_url`
  // with the bot's headers; the 200 answer decoded into T, or
  // "HTTP <status>: <body cut to 200 bytes>". `ret` is not looked at.
  template <class T>
  boost::asio::awaitable<mirvane::base::Result<T>> post(std::string path,
                                                        const nlohmann::ordered_json& body,
                                                        Clock::time_point deadline) const;

  // One message with one item from the bot to `to`; `ret` not 0 fails.
  boost::asio::awaitable<mirvane::base::Status> send_item(std::string to,
                                                          std::string context_token, Item item,
                                                          Clock::time_point deadline) const;

  // The HTTP client the calls go through (a handle sharing its connections).
  mirvane::base::http::Client http() const { return http_; }

 private:
  Client(mirvane::base::http::Client http, Credentials c, std::string uin)
      : creds(std::move(c)), cdn_base_url(kDefaultCDNBaseURL), http_(std::move(http)),
        uin_(std::move(uin)) {}

  boost::asio::awaitable<mirvane::base::Result<std::string>> post_raw(
      std::string path, const nlohmann::ordered_json& body, Clock::time_point deadline) const;

  mirvane::base::http::Client http_;
  std::string uin_;
};

// The login: the QR code to show (10 s), then its state (45 s; the caller
// acts on "wait", "scaned", "confirmed", "expired"). `base` empty: the
// built-in address.
boost::asio::awaitable<mirvane::base::Result<QRCode>> fetch_qr_code(
    mirvane::base::http::Client http, std::string base, Clock::time_point deadline = kNoDeadline);
boost::asio::awaitable<mirvane::base::Result<QRStatus>> poll_qr_status(
    mirvane::base::http::Client http, std::string base, std::string qrcode,
    Clock::time_point deadline = kNoDeadline);

// Helpers of the request frame, shared with media.cpp.
namespace detail {

// `base` without trailing "/" characters.
std::string trim_slashes(std::string_view base);
// The earlier of `caller` and now + `own`.
Clock::time_point bound(Clock::time_point caller, Clock::duration own);
// The time left before `deadline` for one request, or the error when it has
// passed.
mirvane::base::Result<std::chrono::milliseconds> time_left(Clock::time_point deadline);
// "HTTP <status>: <body cut>".
mirvane::base::Error status_error(long status, std::string_view body);

}  // namespace detail

template <class T>
boost::asio::awaitable<mirvane::base::Result<T>> Client::post(std::string path,
                                                              const nlohmann::ordered_json& body,
                                                              Clock::time_point deadline) const {
  auto raw = co_await post_raw(std::move(path), body, deadline);
  if (!raw.ok()) co_return std::move(raw).error();
  co_return codec::from_json<T>(*raw);
}

}  // namespace jovix::ilink
