// What the API frame reads of the store to know the calling app: the app
// by id, the app behind a key's hash, the key's last use and the app's
// event counts. The store serves it (StoreAppSource); every call blocks.
#pragma once

#include "base/result.h"
#include "jovix/internal/store/store.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace jovix::api {

class AppSource {
 public:
  virtual ~AppSource() = default;
  virtual mirvane::base::Result<store::App> get_app(store::Context ctx, std::string_view id) = 0;
  // The unrevoked key with this hash and its app.
  virtual mirvane::base::Result<store::KeyOwner> app_by_key_hash(store::Context ctx,
                                                                 std::string_view hash) = 0;
  // Records that the key was used now.
  virtual mirvane::base::Status touch_api_key(store::Context ctx, std::string_view key_id) = 0;
  // The app's events counted by status; statuses that do not occur are absent.
  virtual mirvane::base::Result<std::map<std::string, std::int64_t>> event_stats(
      store::Context ctx, std::string_view app_id) = 0;
  // The clock a key's last use is compared with.
  virtual std::int64_t now() const = 0;
};

// The store as the API frame reads it. `store` must outlive this object.
class StoreAppSource : public AppSource {
 public:
  explicit StoreAppSource(store::Store& store) : store_(store) {}
  mirvane::base::Result<store::App> get_app(store::Context ctx, std::string_view id) override;
  mirvane::base::Result<store::KeyOwner> app_by_key_hash(store::Context ctx,
                                                         std::string_view hash) override;
  mirvane::base::Status touch_api_key(store::Context ctx, std::string_view key_id) override;
  mirvane::base::Result<std::map<std::string, std::int64_t>> event_stats(
      store::Context ctx, std::string_view app_id) override;
  std::int64_t now() const override { return store_.now(); }

 private:
  store::Store& store_;
};

}  // namespace jovix::api
