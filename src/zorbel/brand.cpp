#include "zorbel/brand.h"

#include "base/utf8.h"

#include <mutex>

namespace zorbel {
namespace {

struct BrandSlot {
  std::mutex mu;
  Brand brand;
  bool fixed = false;  // set, or read before being set
};

BrandSlot& slot() {
  static auto& s = *new BrandSlot;
  return s;
}

}  // namespace

mirvane::base::Status zorbel_set_brand(Brand brand) {
  auto blank = [](const std::string& t) {
    return mirvane::base::trim_unicode_space(t).empty();
  };
  if (blank(brand.cli_name) || blank(brand.display_name))
    return mirvane::base::Error("a brand needs a cli_name and a display_name");
  if (blank(brand.service_label) || blank(brand.systemd_unit))
    return mirvane::base::Error("a brand needs a service_label and a systemd_unit");
  auto& s = slot();
  std::lock_guard lock(s.mu);
  if (s.fixed) return mirvane::base::Error("the zorbel brand is already set (or was read before set)");
  s.brand = std::move(brand);
  s.fixed = true;
  return {};
}

const Brand& zorbel_brand() {
  auto& s = slot();
  std::lock_guard lock(s.mu);
  s.fixed = true;
  return s.brand;
}

std::string zorbel_brand_version() {
  const Brand& b = zorbel_brand();
  return b.app ? b.app->second : kLibraryVersion;
}

}  // namespace zorbel

namespace zorbel {

bool brand_allows_hub(const Brand& brand, std::string_view url) {
  if (!brand.allowed_hubs) return true;
  auto trimmed = [](std::string_view s) {
    s = mirvane::base::trim_unicode_space(s);
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    return std::string(s);
  };
  const std::string want = trimmed(url);
  for (const auto& entry : *brand.allowed_hubs) {
    const std::string e = trimmed(entry);
    if (want == e || want.rfind(e + "/", 0) == 0) return true;
  }
  return false;
}

}  // namespace zorbel
