#include "zorbel/machine/machine_method.h"

#include "zorbel/base_names.h"
#include "zorbel/calls/link_access.h"
#include "zorbel/machine/file_read.h"
#include "zorbel/machine/file_write.h"
#include "zorbel/agents/tool_path.h"

namespace zorbel {

using mirvane::base::make_error;

boost::asio::awaitable<Result<codec::Value>> handle_machine_method(const Config& config,
                                                                  std::optional<std::string> link,
                                                                  std::string method,
                                                                  codec::Value params,
                                                                  bool guarded) {
  RequestOrigin origin = link ? RequestOrigin::from_hub(*link, false) : RequestOrigin::local();
  if (auto allowed = link_access_allows(config, origin, method); !allowed)
    co_return std::move(allowed).error();
  co_return co_await machine_dispatch(std::move(link), std::move(method), std::move(params), guarded);
}

boost::asio::awaitable<Result<codec::Value>> machine_dispatch(std::optional<std::string> link,
                                                              std::string method,
                                                              codec::Value params,
                                                              bool guarded) {
  std::optional<HubFileGuard> guard;
  if (link || guarded) {
    if (auto checked = hub_path_guard(method, params); !checked) co_return std::move(checked).error();
    guard = HubFileGuard{method};
  }
  if (method == "fs.read") co_return co_await fs_read(std::move(params), std::move(guard));
  if (method == "fs.edit") co_return co_await fs_edit(std::move(params), std::move(guard));
  if (method == "fs.write") co_return co_await fs_write(std::move(params), std::move(guard));
  co_return make_error("unknown method `{}`", method);
}

}  // namespace zorbel
