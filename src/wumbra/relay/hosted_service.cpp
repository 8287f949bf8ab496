#include "wumbra/relay/hosted_service.h"


#include <fmt/format.h>

namespace wumbra {

using mirvane::base::Error;

bool valid_service_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

namespace {

mirvane::base::Status check_name(std::string_view name) {
  if (valid_service_name(name)) return {};
  return Error(fmt::format("invalid service name '{}': use 1-64 chars of A-Z a-z 0-9 . _ -", name));
}

}  // namespace

mirvane::base::Result<HostedService> hosted_service_tcp(std::string name, std::string address) {
  if (auto st = check_name(name); !st) return std::move(st).error();
  return HostedService{std::move(name), TcpTarget{std::move(address)}};
}

mirvane::base::Result<HostedService> hosted_service_ws(std::string name, std::string_view url) {
  if (auto st = check_name(name); !st) return std::move(st).error();
  auto parsed = mirvane::base::WebUrl::parse(url);
  if (!parsed.ok()) return std::move(parsed).error();
  return HostedService{std::move(name), WsTarget{std::move(parsed).value()}};
}

mirvane::base::Result<HostedService> hosted_service_echo(std::string name) {
  if (auto st = check_name(name); !st) return std::move(st).error();
  return HostedService{std::move(name), EchoTarget{}};
}

mirvane::base::Result<HostedService> hosted_service_in_process(std::string name,
                                                              InProcessTarget target) {
  if (auto st = check_name(name); !st) return std::move(st).error();
  if (!target.accept) return Error("an in-process service needs a handler");
  return HostedService{std::move(name), std::move(target)};
}

ServiceInfo service_info_of(const HostedService& service) {
  const bool bytes = std::holds_alternative<TcpTarget>(service.target) ||
                     std::holds_alternative<InProcessTarget>(service.target);
  return {service.name, bytes ? ServiceKind::tcp : ServiceKind::ws};
}

}  // namespace wumbra
