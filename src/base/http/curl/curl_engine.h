// The client's engine on libcurl: its multi interface driven by the
// client's Asio executor.
#pragma once

#include "base/http/transport.h"

namespace mirvane::base::http {

const Engine& curl_engine();

}  // namespace mirvane::base::http
