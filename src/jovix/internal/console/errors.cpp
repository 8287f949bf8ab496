/*
 * Sorts a failed console step into an HTTP answer, testing in order for a refusal, a missing row
 * and a stopped request; what remains is logged in full and answered without its detail.
 */
#include "jovix/internal/console/errors.h"

#include "base/diag.h"
#include "jovix/internal/store/store.h"

namespace jovix::console {

ErrUser user_err(int status, std::string code, std::string message) {
  return ErrUser{status, std::move(code), std::move(message)};
}

std::string Failure::text() const { return user ? user->message : error.full(); }

api::Response error_answer(const Failure& f, const api::Request& req) {
  if (f.user) return api::error_response(f.user->status, f.user->code, f.user->message);
  if (store::is_not_found(f.error)) {
    return api::error_response(404, "not_found", "不存在或无权访问。");
  }
  // Tested before logging, so errors caused by a cancelled request do not fill the log.
  if (req.stop.stop_requested()) {
    api::Response r;
    r.drop = true;
    return r;
  }
  mirvane::base::log(mirvane::base::LogLevel::error, "console error", {{"error", f.error.full()}});
  return api::error_response(500, "internal", "服务器错误，请稍后重试。");
}

}  // namespace jovix::console
