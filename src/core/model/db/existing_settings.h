// The desktop's own access to settings rows of an app database that the
// background service owns: the file is opened as it is, never created and
// never given the schema (a desktop of another version must not change the
// service's tables under it), with the usual busy timeout.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

// The stored text of `key`; none when the file or row is missing, or the
// file cannot be read (locked, not a database).
std::optional<std::string> existing_setting_read(const std::filesystem::path& db, std::string_view key);

// The stored value of `key` read through the record codec; none as above,
// or when the text does not read as a T.
template <class T>
std::optional<T> existing_setting_json(const std::filesystem::path& db, std::string_view key) {
  auto text = existing_setting_read(db, key);
  if (!text) return std::nullopt;
  auto value = base::codec::from_json<T>(*text);
  if (!value.ok()) return std::nullopt;
  return std::move(value).value();
}

// Writes the row in one short transaction. Fails when the file is missing
// or has no settings table, or on SQLite's error.
base::Status existing_setting_write(const std::filesystem::path& db, std::string_view key,
                                    std::string_view json_text);

}  // namespace mirvane::core
