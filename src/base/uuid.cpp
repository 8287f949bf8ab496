#include "base/uuid.h"

#include <chrono>
#include <mutex>
#include <optional>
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

namespace {

using U128 = unsigned __int128;

// The 74 bits after the timestamp (12 of rand_a, 62 of rand_b).
U128 counter_bits(const Uuid& u) {
  U128 c = (static_cast<U128>(u[6] & 0x0f) << 70) | (static_cast<U128>(u[7]) << 62) |
           (static_cast<U128>(u[8] & 0x3f) << 56);
  for (int i = 9; i < 16; ++i) c |= static_cast<U128>(u[i]) << (8 * (15 - i));
  return c;
}

Uuid with_fields(std::uint64_t ms, U128 c) {
  Uuid u;
  for (int i = 0; i < 6; ++i) u[i] = static_cast<std::uint8_t>(ms >> (8 * (5 - i)));
  u[6] = static_cast<std::uint8_t>(0x70 | ((c >> 70) & 0x0f));
  u[7] = static_cast<std::uint8_t>(c >> 62);
  u[8] = static_cast<std::uint8_t>(0x80 | ((c >> 56) & 0x3f));
  for (int i = 9; i < 16; ++i) u[i] = static_cast<std::uint8_t>(c >> (8 * (15 - i)));
  return u;
}

std::uint64_t ms_of(const Uuid& u) {
  std::uint64_t ms = 0;
  for (int i = 0; i < 6; ++i) ms = (ms << 8) | u[i];
  return ms;
}

// The process's one v7 sequence: the last id handed out.
struct V7Sequence {
  std::mutex lock;
  std::optional<Uuid> last;
};

V7Sequence& v7_sequence() {
  static auto& seq = *new V7Sequence;
  return seq;
}

}  // namespace

Uuid uuid_v7() {
  Uuid fresh;
  fill_random(fresh);
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto ms_signed = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  std::uint64_t ms = ms_signed < 0 ? 0 : static_cast<std::uint64_t>(ms_signed);
  Uuid u = with_fields(ms, counter_bits(fresh));
  // Within one millisecond (or after the clock stepped back) the id follows
  // the previous one: its random bits plus one, carrying into the time.
  auto& seq = v7_sequence();
  std::lock_guard guard(seq.lock);
  if (seq.last && ms_of(*seq.last) >= ms) {
    constexpr U128 kMax = (static_cast<U128>(1) << 74) - 1;
    U128 c = counter_bits(*seq.last);
    std::uint64_t last_ms = ms_of(*seq.last);
    u = c == kMax ? with_fields(last_ms + 1, 0) : with_fields(last_ms, c + 1);
  }
  seq.last = u;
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
