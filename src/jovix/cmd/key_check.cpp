#include "jovix/cmd/key_check.h"

#include <fmt/format.h>

namespace jovix::cmd {
namespace {

constexpr std::string_view kSetting = "secret_key_check";
constexpr std::string_view kPlain = "jovix secret key check v1";

mirvane::base::Error wrong_key(std::string_view key_source) {
  return mirvane::base::Error(fmt::format(
      "the secret key from {} cannot open the secrets this database holds: give the key the "
      "database was set up with (a new key would make its bots and webhooks unusable)",
      key_source));
}

}  // namespace

mirvane::base::Status check_secret_key(store::Context ctx, store::Store& st,
                                       const secret::Box& box, std::string_view key_source) {
  if (!box.encrypted()) return {};
  auto held = st.setting(ctx, kSetting);
  if (!held.ok()) return std::move(held).error().context("read secret key check");
  if (held->empty()) {
    // The first start with a key, or the first since this check exists:
    // what is already sealed must open before the key is taken as the one.
    auto samples = st.sealed_samples(ctx);
    if (!samples.ok()) return std::move(samples).error().context("read secret key check");
    for (const auto& sealed : *samples)
      if (!box.open(sealed).ok()) return wrong_key(key_source);
    auto kept = st.setting_once(ctx, kSetting, box.seal(kPlain));
    if (!kept.ok()) return std::move(kept).error().context("write secret key check");
    held = std::move(kept);
  }
  auto opened = box.open(*held);
  if (!opened.ok() || *opened != kPlain) return wrong_key(key_source);
  return {};
}

}  // namespace jovix::cmd
