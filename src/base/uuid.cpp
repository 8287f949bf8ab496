#include "base/uuid.h"

#include <chrono>
#include <random>

namespace mirvane::base {

namespace {

void fill_random(Uuid& u) {
  // std::random_device reads the kernel's random source (getrandom) on Linux;
  // a fresh device per call keeps this free of shared state.
  std::random_device rd;
  for (std::size_t i = 0; i < u.size(); i += 4) {
    std::uint32_t r = rd();
    for (std::size_t j = 0; j < 4; ++j) u[i + j] = static_cast<std::uint8_t>(r >> (8 * j));
  }
}

}  // namespace

Uuid uuid_v4() {
  Uuid u;
  fill_random(u);
  u[6] = static_cast<std::uint8_t>((u[6] & 0x0f) | 0x40);
  u[8] = static_cast<std::uint8_t>((u[8] & 0x3f) | 0x80);
  return u;
}

Uuid uuid_v7() {
  Uuid u;
  fill_random(u);
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto ms_signed = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  std::uint64_t ms = ms_signed < 0 ? 0 : static_cast<std::uint64_t>(ms_signed);
  for (int i = 0; i < 6; ++i) u[i] = static_cast<std::uint8_t>(ms >> (8 * (5 - i)));
  u[6] = static_cast<std::uint8_t>((u[6] & 0x0f) | 0x70);
  u[8] = static_cast<std::uint8_t>((u[8] & 0x3f) | 0x80);
  return u;
}

std::string uuid_simple(const Uuid& u) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(32);
  for (auto b : u) {
    s.push_back(kHex[b >> 4]);
    s.push_back(kHex[b & 0x0f]);
  }
  return s;
}

std::string uuid_hyphenated(const Uuid& u) {
  std::string s = uuid_simple(u);
  s.insert(20, 1, '-');
  s.insert(16, 1, '-');
  s.insert(12, 1, '-');
  s.insert(8, 1, '-');
  return s;
}

}  // namespace mirvane::base
