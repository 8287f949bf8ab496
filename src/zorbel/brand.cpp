#include "zorbel/brand.h"

#include <mutex>

namespace zorbel {
namespace {

struct BrandSlot {
  std::mutex mu;
  Brand brand;
  bool fixed = false;  // set, or read before being set
};

BrandSlot& slot() {
  static BrandSlot s;
  return s;
}

}  // namespace

mirvane::base::Status zorbel_set_brand(Brand brand) {
  auto& s = slot();
  std::lock_guard lock(s.mu);
  if (s.fixed) return mirvane::base::Error("the brand is already set");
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
