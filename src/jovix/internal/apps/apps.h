// App administration: the rules and steps for client apps that the console
// and `jovix app create` share. Rows are written by the store; ids, keys,
// hashes, seals and signatures come from secret.
#pragma once

#include "jovix/internal/safehttp/safehttp.h"
#include "jovix/internal/secret/secret.h"
#include "jovix/internal/store/store.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace jovix::apps {

namespace base = mirvane::base;

// Most unrevoked API keys an app may have.
inline constexpr int64_t kMaxActiveKeys = 2;

// "an app can have at most 2 active API keys; revoke one first".
const base::Error& too_many_keys();
bool is_too_many_keys(const base::Error& e);

// The name without surrounding white space; "name is required" when
// `required` and empty, "name is too long (max 100 characters)" past 100
// characters (code points, not bytes).
base::Result<std::string> valid_name(std::string_view name, bool required);

// The trimmed URL, "" for no webhook; "webhook URL must be an http(s) URL"
// unless it is an http or https URL with a host, without user information,
// of at most 2000 bytes. Whether the host is public is the sender's test.
base::Result<std::string> valid_webhook_url(std::string_view url);

struct Created {
  store::App app;
  std::string api_key;  // shown once
};

// Checks name and URL, makes the app with a sealed fresh webhook secret and
// issues its first key, named "default". A failing key leaves the app made.
base::Result<Created> create(store::Context ctx, store::Store& st, const secret::Box& box,
                             std::string_view owner_id, std::string_view name,
                             std::string_view webhook_url);

struct Issued {
  std::string api_key;  // the plain key, shown once
  store::APIKey record;
};

// A further key; too_many_keys() when the app has kMaxActiveKeys already
// (checked and written in one locking transaction).
base::Result<Issued> issue_key(store::Context ctx, store::Store& st, std::string_view app_id,
                               std::string_view name);

// Makes and stores a new webhook secret; the plain value is returned with
// the update's status (also when saving failed).
struct Rotated {
  std::string secret;
  base::Status saved;
};
Rotated rotate_webhook_secret(store::Context ctx, store::Store& st, const secret::Box& box,
                              store::App& app);

// The app's plain webhook secret.
base::Result<std::string> webhook_secret(const secret::Box& box, const store::App& app);

struct PingResult {
  bool ok = false;
  int64_t status = 0;  // 0 when no answer came
  std::string error;   // empty: none
  int64_t duration_ms = 0;
};
// {"ok":..,"status":..,["error":..,]"durationMs":..}
nlohmann::ordered_json to_json(const PingResult& r);

// Sends a signed test event ("ping") to the app's webhook, as a delivery
// would, and reports the outcome; never fails otherwise. Blocks until the
// answer: `client`'s executor must be run by another thread.
PingResult ping(store::Context ctx, const safehttp::Client& client, const secret::Box& box,
                const store::App& app, std::string_view user_agent);

}  // namespace jovix::apps
