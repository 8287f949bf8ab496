#include "zorbel/daemon/session_methods.h"

namespace zorbel {

using mirvane::base::Error;
using mirvane::base::Result;
using mirvane::base::codec::Value;

// The agent sessions are not part of this build yet: their methods answer
// as unknown.
boost::asio::awaitable<Result<Value>> session_method(std::shared_ptr<DaemonState>,
                                                     std::string method, Value, RequestOrigin) {
  co_return Error("unknown method `" + method + "`");
}

boost::asio::awaitable<Result<Value>> session_upload_file(std::shared_ptr<DaemonState>, Value,
                                                          RequestOrigin) {
  co_return Error("unknown method `session.upload_file`");
}

}  // namespace zorbel
