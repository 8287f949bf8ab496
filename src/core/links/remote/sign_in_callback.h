// The loopback endpoint a sign-in's browser is sent back to: one HTTP/1.1
// request read with tight limits (10 s for the whole head, about 16 KiB),
// only `GET /api/wumbra/login/callback` with this sign-in's state taken, a
// small HTML page for everything else or no answer at all. The connection
// that brings the code stays open until the caller sends the result page.
#pragma once

#include "base/result.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <string>
#include <string_view>

namespace mirvane::core::remote {

inline constexpr char kSignInCallbackPath[] = "/api/wumbra/login/callback";

struct CallbackOutcome {
  enum class Kind { keep_waiting, not_approved, code };
  Kind kind = Kind::keep_waiting;
  std::string code;  // for Kind::code
};

// The command line's sign-in answers in English and sends "Sign-in was
// not approved." itself; the desktop's (in the service) translates the
// unknown-link page and leaves a missing code to its failure page.
enum class CallbackStyle { command_line, desktop };

inline constexpr std::chrono::milliseconds kSignInHeadLimit{10000};

// Reads one request and answers it as far as the request decides. The head
// must arrive within `limit` of the call, however it is cut into pieces;
// a peer that is slower gets no answer (keep waiting).
boost::asio::awaitable<CallbackOutcome> handle_sign_in_callback(
    boost::asio::ip::tcp::socket& socket, std::string state,
    CallbackStyle style = CallbackStyle::command_line, std::chrono::milliseconds limit = kSignInHeadLimit);

// The outcome of a request head as read (the part of the handler after
// reading): its page when it gets one, without sending it.
struct CallbackJudgement {
  CallbackOutcome outcome;
  int status = 0;  // 0: no answer
  std::string page;
};
CallbackJudgement judge_sign_in_callback(std::string_view head, std::string_view state,
                                         CallbackStyle style = CallbackStyle::command_line);

// One complete response: head, escaped message in the page, then the
// sending side shut down. Statuses 200, 400, 404 and 500.
std::string sign_in_page_bytes(int status, std::string_view message);
boost::asio::awaitable<base::Status> send_sign_in_page(boost::asio::ip::tcp::socket& socket, int status,
                                                       std::string message);

// "Signed in as <device>. You can return to Mirvane." ("this device" when
// the name is empty) and "Sign-in failed: <error>".
std::string signed_in_page_text(std::string_view device);
std::string sign_in_failed_page_text(std::string_view error);

}  // namespace mirvane::core::remote
