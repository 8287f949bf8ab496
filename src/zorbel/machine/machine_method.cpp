#include "zorbel/machine/machine_method.h"

#include "zorbel/daemon/link_access.h"
#include "zorbel/machine/machine_dispatch.h"

namespace zorbel {

namespace codec = mirvane::base::codec;
using mirvane::base::Result;

boost::asio::awaitable<Result<codec::Value>> handle_machine_method(const Config& config,
                                                                  std::optional<std::string> link,
                                                                  std::string method,
                                                                  codec::Value params) {
  RequestOrigin origin = link ? RequestOrigin::from_hub(*link, false) : RequestOrigin::local();
  if (auto allowed = link_access_allows(config, origin, method); !allowed)
    co_return std::move(allowed).error();
  // The hub guard and the routing of the file methods.
  co_return co_await machine_dispatch(std::move(link), std::move(method), std::move(params));
}

}  // namespace zorbel
