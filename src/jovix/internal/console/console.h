// The web console under /admin: server-rendered pages for the people who run
// the gateway and the owners of client apps, and the JSON actions under
// /admin/api/ behind their buttons. Only the serve role mounts it.
#pragma once

#include "base/result.h"
#include "jovix/internal/api/server.h"
#include "jovix/internal/secret/secret.h"
#include "jovix/internal/store/store.h"

#include <memory>
#include <string>

namespace jovix::console {

struct Config {
  std::string public_url;  // the external base URL; may be empty
  std::string version;     // shown on the About tab, sent in test pings
  bool allow_private_webhooks = false;
  std::string docs;  // the API reference shown on the docs page
  // JOVIX_TRUSTED_PROXIES: the reverse proxies whose X-Forwarded-For names
  // the client (TrustedProxies::parse); empty trusts none.
  std::string trusted_proxies;
  // The channels' base addresses for connecting bots, as the API's.
  api::Config api;
};

class Console {
 public:
  // Parses the built-in templates and the trusted proxies; a template that
  // does not parse fails, and so does a malformed proxy list.
  // `st` and `box` must outlive the console.
  static mirvane::base::Result<std::unique_ptr<Console>> make(store::Store& st,
                                                              const secret::Box& box,
                                                              Config cfg);
  ~Console();

  // Adds the console's routes: its assets, the icon, the pages and actions.
  void register_routes(api::Server& server);

  struct State;

 private:
  explicit Console(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

}  // namespace jovix::console
