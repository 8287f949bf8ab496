// The HTTP module's entry point (engine_modules.h): the client's engine on
// libcurl, loaded by the program on its first request.
#include "base/http/curl/curl_engine.h"
#include "engine_modules.h"

#include <type_traits>

extern "C" __attribute__((visibility("default"))) const mirvane::base::http::Engine* mirvane_http_engine() {
  return &mirvane::base::http::curl_engine();
}

static_assert(std::is_same_v<decltype(&mirvane_http_engine), mirvane::app::HttpEngineEntry>);
