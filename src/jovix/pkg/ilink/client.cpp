/*
 * Talks to the iLink bot API over HTTP: fetching updates, sending messages and the typing sign,
 * and the QR code login. The Client methods build a JSON body and post it with the bot's
 * credentials, while the two login functions need no Client and send plain GETs. Each call takes
 * the caller's deadline, which detail::bound cuts to the call's own limit and detail::time_left
 * turns into the time given to the request. Failures come back as Result or Status values, most of
 * them prefixed with the name of the call.
 */
#include "jovix/pkg/ilink/client.h"

#include "base/web_url.h"
#include "jovix/internal/jsonw/json_out.h"
#include "jovix/pkg/ilink/ids.h"

#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

namespace jovix::ilink {

namespace asio = boost::asio;
using mirvane::base::Error;
using mirvane::base::Result;
using mirvane::base::Status;

namespace {

constexpr size_t kMaxReply = size_t{32} << 20;       // API replies
constexpr size_t kMaxLoginReply = size_t{1} << 20;   // login replies

// Upper limits for whole operations. bound() applies them, so a caller's deadline can shorten
// these times but not lengthen them.
constexpr auto kUpdatesTime = std::chrono::seconds(40);
constexpr auto kSendTime = std::chrono::seconds(15);
constexpr auto kTypingTime = std::chrono::seconds(8);
constexpr auto kQRCodeTime = std::chrono::seconds(10);
constexpr auto kQRStatusTime = std::chrono::seconds(45);

// GET of a login call with the plain client: no extra headers; a reply cut
// at the cap is used as far as it was read.
template <class T>
asio::awaitable<Result<T>> get_json(mirvane::base::http::Client http, std::string url,
                                    Clock::time_point deadline) {
  // Checked before the request is built, so a call whose deadline has passed sends nothing.
  auto left = detail::time_left(deadline);
  if (!left.ok()) co_return std::move(left).error();
  mirvane::base::http::Request req;
  req.method = "GET";
  req.url = std::move(url);
  req.deadline = *left;
  req.max_body = kMaxLoginReply;
  auto res = co_await http.fetch(std::move(req), asio::use_awaitable);
  if (!res.ok()) co_return std::move(res).error();
  if (res->status != 200) co_return detail::status_error(res->status, res->body);
  co_return codec::from_json<T>(res->body);
}

}  // namespace

namespace detail {

std::string trim_slashes(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

// Returns the earlier of the caller's deadline and `own` from now. With a 15 s limit, a caller
// with 10 s left keeps its deadline and one with 60 s left gets 15 s.
Clock::time_point bound(Clock::time_point caller, Clock::duration own) {
  const auto now = Clock::now();
  // A deadline already passed is handed back as it is, for time_left to refuse.
  if (caller <= now) return caller;
  return caller - now < own ? caller : now + own;
}

Result<std::chrono::milliseconds> time_left(Clock::time_point deadline) {
  if (deadline == kNoDeadline) return std::chrono::milliseconds(std::chrono::hours(24 * 365));
  const auto now = Clock::now();
  if (deadline <= now) return Error("deadline exceeded");
  // Round up so that a request never gets less time than is left.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
  return left;
}

Error status_error(long status, std::string_view body) {
  return Error(fmt::format("HTTP {}: {}", status, truncate_body(body)));
}

}  // namespace detail

std::string or_default(std::string_view base) {
  return base.empty() ? std::string(kDefaultBaseURL) : std::string(base);
}

// The uin is generated once here and kept, so the requests of one client carry the same value. An
// empty base_url is replaced now, which lets post_raw use creds.base_url without a check.
Result<Client> Client::create(mirvane::base::http::Client http, Credentials creds) {
  MIRVANE_TRY(uin, generate_uin());
  creds.base_url = or_default(creds.base_url);
  return Client(std::move(http), std::move(creds), std::move(uin));
}

Result<Client> Client::create(mirvane::base::http::Client http, Credentials creds, const Addresses& settings) {
  // Must precede the inner create, which fills in the default: a base_url in the settings wins
  // over the one in the credentials, and that over the default.
  if (!settings.base_url.empty()) creds.base_url = settings.base_url;
  MIRVANE_TRY(client, create(std::move(http), std::move(creds)));
  if (!settings.cdn_url.empty()) client.cdn_base_url = settings.cdn_url;
  return client;
}

// Returns the reply body undecoded, and only for status 200. `body` is a reference and an
// awaitable does not start until it is awaited, so the caller must keep it alive until then; the
// methods below hold it as a local across their co_await.
asio::awaitable<Result<std::string>> Client::post_raw(std::string path,
                                                       const nlohmann::ordered_json& body,
                                                       Clock::time_point deadline) const {
  mirvane::base::http::Request req;
  req.method = "POST";
  // The paths begin with "/", so slashes at the end of the base are cut to avoid a double one.
  req.url = detail::trim_slashes(creds.base_url) + path;
  req.body = jsonw::encode(body);
  req.headers = {
      {"Content-Type", "application/json"},
      {"Authorizationtype", "ilink_bot_token"},
      {"Authorization", "Bearer " + creds.bot_token},
      {"X-Wechat-Uin", uin_},
  };
  req.max_body = kMaxReply;
  auto left = detail::time_left(deadline);
  if (!left.ok()) co_return std::move(left).error();
  req.deadline = *left;
  mirvane::base::http::Client http = http_;  // held while the request runs
  auto res = co_await http.fetch(std::move(req), asio::use_awaitable);
  if (!res.ok()) co_return std::move(res).error();
  if (res->status != 200) co_return detail::status_error(res->status, res->body);
  co_return std::move(res->body);
}

// Sends `cursor` as get_updates_buf and returns the decoded reply as it is; nothing is remembered
// between calls, so the caller supplies the cursor each time.
asio::awaitable<Result<UpdatesResponse>> Client::get_updates(std::string cursor,
                                                              Clock::time_point deadline) const {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["get_updates_buf"] = cursor;
  body["base_info"] = base_info("1.0.0");
  co_return co_await post<UpdatesResponse>("/ilink/bot/getupdates", body,
                                           detail::bound(deadline, kUpdatesTime));
}

asio::awaitable<Status> Client::send_item(std::string to, std::string context_token, Item item,
                                          Clock::time_point deadline) const {
  const auto until = detail::bound(deadline, kSendTime);
  // Every call makes a new client_id, so sending the same item again goes out under a different
  // id.
  auto client_id = new_client_id();
  if (!client_id.ok()) co_return std::move(client_id).error().context("ilink sendmessage");
  const auto body = send_request(creds.bot_id, to, *client_id, context_token, {std::move(item)});
  auto res = co_await post<RetResponse>("/ilink/bot/sendmessage", body, until);
  if (!res.ok()) co_return std::move(res).error().context("ilink sendmessage");
  // The API can refuse a message inside a 200 reply, so a non-zero ret has to be turned into an
  // error here.
  if (res->ret != 0)
    co_return Error(fmt::format("ilink sendmessage: ret={} errmsg={}", res->ret, res->errmsg));
  co_return Status{};
}

asio::awaitable<Status> Client::send_text(std::string to, std::string context_token,
                                          std::string text, Clock::time_point deadline) const {
  Item item;
  item.type = kItemText;
  item.text_item = TextItem{std::move(text)};
  co_return co_await send_item(std::move(to), std::move(context_token), std::move(item), deadline);
}

// Takes two requests: getconfig yields a typing_ticket for this user and context, and sendtyping
// presents it.
asio::awaitable<Status> Client::send_typing(std::string to, std::string context_token,
                                            Clock::time_point deadline) const {
  // Fixed once for both requests, so together they get 8 s at most; time spent on getconfig is no
  // longer there for sendtyping.
  const auto until = detail::bound(deadline, kTypingTime);
  nlohmann::ordered_json ask = nlohmann::ordered_json::object();
  ask["ilink_user_id"] = to;
  ask["context_token"] = context_token;
  ask["base_info"] = base_info();
  auto config = co_await post<ConfigResponse>("/ilink/bot/getconfig", ask, until);
  if (!config.ok()) co_return std::move(config).error().context("ilink getconfig");
  if (config->ret != 0)
    co_return Error(fmt::format("ilink getconfig: ret={} errmsg={}", config->ret, config->errmsg));
  // Without a ticket there is nothing to present, so the call ends as a success and no typing sign
  // is sent.
  if (config->typing_ticket.empty()) co_return Status{};

  nlohmann::ordered_json typing = nlohmann::ordered_json::object();
  typing["ilink_user_id"] = to;
  typing["typing_ticket"] = config->typing_ticket;
  typing["status"] = 1;
  typing["base_info"] = base_info();
  auto res = co_await post<RetResponse>("/ilink/bot/sendtyping", typing, until);
  if (!res.ok()) co_return std::move(res).error().context("ilink sendtyping");
  if (res->ret != 0)
    co_return Error(fmt::format("ilink sendtyping: ret={} errmsg={}", res->ret, res->errmsg));
  co_return Status{};
}

asio::awaitable<Result<QRCode>> fetch_qr_code(mirvane::base::http::Client http, std::string base,
                                              Clock::time_point deadline) {
  const std::string url = detail::trim_slashes(or_default(base)) + "/ilink/bot/get_bot_qrcode?bot_type=3";
  auto code = co_await get_json<QRCode>(std::move(http), url, detail::bound(deadline, kQRCodeTime));
  if (!code.ok()) co_return std::move(code).error().context("ilink qrcode");
  // A reply can decode well and still hold no code; refusing it here means a successful result
  // always has one to poll with.
  if (code->qrcode.empty()) co_return Error("ilink qrcode: empty qrcode");
  co_return std::move(code).value();
}

// Asks once for the state of `qrcode` and returns it; repeating the question is up to the caller.
asio::awaitable<Result<QRStatus>> poll_qr_status(mirvane::base::http::Client http, std::string base,
                                                 std::string qrcode, Clock::time_point deadline) {
  // The code is encoded because it becomes a query value, where a "&" or "+" in it would otherwise
  // change its meaning.
  const std::string url = detail::trim_slashes(or_default(base)) +
                          "/ilink/bot/get_qrcode_status?qrcode=" + mirvane::base::form_value_encode(qrcode);
  auto status =
      co_await get_json<QRStatus>(std::move(http), url, detail::bound(deadline, kQRStatusTime));
  if (!status.ok()) co_return std::move(status).error().context("ilink qrcode status");
  co_return std::move(status).value();
}

}  // namespace jovix::ilink
