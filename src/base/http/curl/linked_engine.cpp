// The engine of a program that links libcurl itself.
#include "base/http/curl/curl_engine.h"

namespace mirvane::base::http {

Result<const Engine*> engine() { return &curl_engine(); }

}  // namespace mirvane::base::http
