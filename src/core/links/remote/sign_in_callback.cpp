#include "core/links/remote/sign_in_callback.h"

#include "base/markup_escape.h"
#include "base/net/asio_names.h"
#include "base/web_url.h"
#include "core/model/i18n/i18n.h"
#include "core/model/threads/text.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <chrono>
#include <optional>
#include <vector>

namespace mirvane::core::remote {

using namespace asio::experimental::awaitable_operators;

namespace {

constexpr size_t kReadChunk = 2048;
constexpr size_t kMostHeadBytes = 16384;

std::string escaped(std::string_view s) { return base::escape_markup(s, false); }

const char* reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    default: return "Internal Server Error";
  }
}

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' ||
                               line[i] == '\f' || line[i] == '\v'))
      ++i;
    size_t start = i;
    while (i < line.size() && !(line[i] == ' ' || line[i] == '\t' || line[i] == '\r' ||
                                line[i] == '\f' || line[i] == '\v'))
      ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// The last value of `key` among the query's pairs.
std::optional<std::string> last_value(const std::vector<std::pair<std::string, std::string>>& pairs,
                                      std::string_view key) {
  std::optional<std::string> value;
  for (const auto& [k, v] : pairs)
    if (k == key) value = v;
  return value;
}

CallbackJudgement page(int status, std::string text, CallbackOutcome::Kind kind = CallbackOutcome::Kind::keep_waiting) {
  CallbackJudgement j;
  j.outcome.kind = kind;
  j.status = status;
  j.page = std::move(text);
  return j;
}

}  // namespace

std::string signed_in_page_text(std::string_view device) {
  const std::string name = device.empty() ? i18n_translate_owned("this device") : std::string(device);
  return "Signed in as " + name + ". You can return to Mirvane.";
}

std::string sign_in_failed_page_text(std::string_view error) { return "Sign-in failed: " + std::string(error); }

CallbackJudgement judge_sign_in_callback(std::string_view head, std::string_view state,
                                         CallbackStyle style) {
  const bool desktop = style == CallbackStyle::desktop;
  const std::string text = utf8_lossy(head);
  const auto parts = words(first_line(text));
  // Not a GET (or no request line at all): dropped without an answer.
  if (parts.size() < 2 || parts[0] != "GET") return {};
  auto url = base::WebUrl::parse("http://127.0.0.1" + std::string(parts[1]));
  if (!url.ok()) return page(400, "Bad request");
  if (url->path() != kSignInCallbackPath) return page(404, "Not found");
  const auto pairs = base::form_urlencoded_pairs(url->query().value_or(""));
  if (last_value(pairs, "state").value_or("") != state) {
    const std::string unknown = "This sign-in link is unknown or expired.";
    return page(400, desktop ? i18n_translate_owned(unknown) : unknown);
  }
  auto code = last_value(pairs, "code");
  if (!code || code->empty()) {
    if (desktop) return page(0, "", CallbackOutcome::Kind::not_approved);
    return page(400, "Sign-in was not approved.", CallbackOutcome::Kind::not_approved);
  }
  CallbackJudgement j;
  j.outcome.kind = CallbackOutcome::Kind::code;
  j.outcome.code = utf8_lossy(*code);
  return j;
}

std::string sign_in_page_bytes(int status, std::string_view message) {
  std::string body =
      "<!doctype html><meta charset=utf-8><meta name=viewport "
      "content=\"width=device-width,initial-scale=1\"><title>Mirvane</title><body "
      "style=\"font:16px -apple-system,system-ui,sans-serif;padding:48px 24px;text-align:center;"
      "color:#333\"><p>" +
      escaped(message) + "</p></body>";
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) +
                     "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                     std::to_string(body.size()) +
                     "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  return head + body;
}

asio::awaitable<base::Status> send_sign_in_page(asio::ip::tcp::socket& socket, int status,
                                                std::string message) {
  const std::string bytes = sign_in_page_bytes(status, message);
  auto [ec, n] = co_await asio::async_write(socket, asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
  (void)n;
  if (ec) co_return base::Error("cannot send the sign-in page: " + ec.message());
  boost::system::error_code shut;
  socket.shutdown(asio::ip::tcp::socket::shutdown_send, shut);
  if (shut) co_return base::Error("cannot send the sign-in page: " + shut.message());
  co_return base::ok_status();
}

asio::awaitable<CallbackOutcome> handle_sign_in_callback(asio::ip::tcp::socket& socket, std::string state,
                                                         CallbackStyle style, std::chrono::milliseconds limit) {
  std::string head;
  head.reserve(kReadChunk);
  std::array<char, kReadChunk> chunk{};
  asio::steady_timer timer(socket.get_executor());
  // One deadline for the whole head: a peer that sends a byte now and then
  // must not hold the connection open for ever.
  timer.expires_after(limit);
  for (;;) {
    auto first = co_await (socket.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable)) ||
                           timer.async_wait(asio::as_tuple(asio::use_awaitable)));
    if (first.index() == 1) co_return CallbackOutcome{};  // the peer was silent too long
    auto [ec, n] = std::get<0>(first);
    if (ec || n == 0) co_return CallbackOutcome{};
    head.append(chunk.data(), n);
    if (head.size() >= 4 && head.find("\r\n\r\n") != std::string::npos) break;
    if (head.size() > kMostHeadBytes) break;
  }
  CallbackJudgement judged = judge_sign_in_callback(head, state, style);
  if (judged.status != 0) (void)co_await send_sign_in_page(socket, judged.status, std::move(judged.page));
  co_return std::move(judged.outcome);
}

}  // namespace mirvane::core::remote
