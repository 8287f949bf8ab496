/*
 * Reads the desktop's edits from a parsed JSON value into an Edits record. codec_read accepts an
 * object or an array and passes each field's value to read_field by its index in kFields, so both
 * forms share the same checks. Values are moved out of the input, which is used up by the read.
 * The first problem is recorded in ctx and stops the read; out may by then hold the fields read
 * before it.
 */
#include "core/model/desktop_core/edits.h"

#include <array>

namespace mirvane::core {

namespace codec = base::codec;

std::optional<uint64_t> parse_thread_id_key(std::string_view key) {
  // A minus sign could only give a negative number or "-0": never an id.
  if (key.empty() || key.size() > 20) return std::nullopt;
  // With leading zeros refused, each id has one spelling; otherwise "7" and "07" would land on the
  // same map entry.
  if (key[0] == '0' && key.size() > 1) return std::nullopt;
  uint64_t value = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = uint64_t(c - '0');
    // Tests before multiplying, as unsigned overflow would wrap silently. With value
    // 1844674407370955161, digit 5 gives that same limit and passes, reaching UINT64_MAX; digit 6
    // lowers the limit to 1844674407370955160 and fails.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

namespace {

// The order is both the element order of the array form and the case numbers in read_field, so
// change them together.
constexpr std::array<std::string_view, 4> kFields = {"prefs", "workspaces", "threads",
                                                     "new_threads"};

bool read_field(size_t index, codec::Value& v, Edits& out, codec::Ctx& ctx) {
  switch (index) {
    case 0:
      if (!v.is_object()) return ctx.invalid_type(v, "a map");
      out.prefs = std::move(v);
      return true;
    case 1: {
      if (!v.is_object()) return ctx.invalid_type(v, "a map");
      for (codec::Member& m : v.as_object()) {
        out.workspaces.insert_or_assign(std::move(m.key), std::move(m.value));
      }
      return true;
    }
    case 2: {
      if (!v.is_object()) return ctx.invalid_type(v, "a map");
      for (codec::Member& m : v.as_object()) {
        auto id = parse_thread_id_key(m.key);
        if (!id) {
          return ctx.fail(fmt::format("invalid value: string \"{}\", expected a thread id", m.key),
                          m.key_end);
        }
        out.threads.insert_or_assign(*id, std::move(m.value));
      }
      return true;
    }
    default: {
      if (!v.is_array()) return ctx.invalid_type(v, "a sequence");
      std::vector<Thread> list;
      for (codec::Value& element : v.as_array()) {
        Thread t;
        if (!codec::read(element, t, ctx)) return false;
        list.push_back(std::move(t));
      }
      out.new_threads = std::move(list);
      return true;
    }
  }
}

}  // namespace

bool Edits::codec_read(codec::Value& v, Edits& out, codec::Ctx& ctx) {
  if (v.is_object()) {
    std::array<bool, 4> met{};
    for (codec::Member& m : v.as_object()) {
      for (size_t i = 0; i < kFields.size(); ++i) {
        if (m.key != kFields[i]) continue;
        if (met[i]) return ctx.duplicate_field(m.key, m.key_end);
        // Only known names get this far: an unknown key matches nothing in the loop and may even
        // be repeated.
        met[i] = true;
        if (!read_field(i, m.value, out, ctx)) return false;
      }
    }
    for (size_t i = 0; i < kFields.size(); ++i) {
      if (!met[i]) return ctx.missing_field(kFields[i], v.end());
    }
    return true;
  }
  if (v.is_array()) {
    auto& elements = v.as_array();
    for (size_t i = 0; i < kFields.size(); ++i) {
      if (i >= elements.size()) {
        return ctx.invalid_length(elements.size(), "struct Edits with 4 elements", v.end());
      }
      if (!read_field(i, elements[i], out, ctx)) return false;
    }
    // Checked after the four reads, so a bad element is reported ahead of a surplus one.
    if (elements.size() > kFields.size()) return ctx.too_long(elements.size(), 4, v);
    return true;
  }
  return ctx.invalid_type(v, "struct Edits");
}

base::Result<Edits> Edits::from_json_value(codec::Value v) {
  return codec::from_value<Edits>(std::move(v));
}

}  // namespace mirvane::core
