#include "jovix/internal/api/app_source.h"

namespace jovix::api {

mirvane::base::Result<store::App> StoreAppSource::get_app(store::Context ctx,
                                                          std::string_view id) {
  return store_.get_app(ctx, id);
}

mirvane::base::Result<store::KeyOwner> StoreAppSource::app_by_key_hash(store::Context ctx,
                                                                       std::string_view hash) {
  return store_.app_by_key_hash(ctx, hash);
}

mirvane::base::Status StoreAppSource::touch_api_key(store::Context ctx,
                                                    std::string_view key_id) {
  return store_.touch_api_key(ctx, key_id);
}

mirvane::base::Result<std::map<std::string, std::int64_t>> StoreAppSource::event_stats(
    store::Context ctx, std::string_view app_id) {
  return store_.event_stats(ctx, app_id);
}

}  // namespace jovix::api
