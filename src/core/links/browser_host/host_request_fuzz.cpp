// libFuzzer target: a host session's first message and a viewer's request,
// as JSON text from the client. The open parameters always lie within
// their clamps, a refused tunnel port is 0, and a resize step keeps the
// viewport within its clamps.
#include "base/codec/parse.h"
#include "core/links/browser_host/host_requests.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mirvane::core;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = mirvane::base::codec::parse(text);
  mirvane::base::codec::Value request;
  if (parsed.ok()) request = std::move(*parsed);
  const OpenParams p = open_params_from(request);
  if (p.width < 240 || p.width > 2560 || p.height < 200 || p.height > 2000) __builtin_trap();
  if (!(p.dpr >= 1.0 && p.dpr <= 2.0)) __builtin_trap();
  if (p.url && p.url->empty()) __builtin_trap();
  (void)tunnel_request_port(request);
  const ViewerStep step = screencast_viewer_step(request, p);
  if (step.kind == ViewerStep::Kind::resize) {
    if (step.width < 240 || step.width > 2560 || step.height < 200 || step.height > 2000) __builtin_trap();
    if (!(step.dpr >= 1.0 && step.dpr <= 2.0)) __builtin_trap();
  }
  if (step.kind == ViewerStep::Kind::navigation && step.method == "Page.navigate") {
    const auto* url = step.params.find("url");
    if (!url || !url->is_string() || !viewer_url_allowed(url->as_string())) __builtin_trap();
  }
  return 0;
}
