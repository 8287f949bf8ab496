/*
 * Turns a terminal request's parameters into a starting folder and a size within bounds. A
 * non-empty "cwd" decides alone: if it is unusable the request fails, with no fallback to the
 * bot's folder.
 */
#include "core/links/pty_host/terminal_dir.h"

#include "core/model/paths.h"
#include "core/model/threads/text.h"
#include "platform/home_dir.h"
#include "platform/process.h"

#include <algorithm>

namespace mirvane::core {

namespace fs = std::filesystem;

namespace {

// Empty when the home cannot be found.
fs::path home_for_tilde() {
  if (auto h = platform::home_dir(); h.ok()) return std::move(h).value();
  return {};
}

// The id becomes one path component, so separators are refused, and so are "." and "..", which
// would lead to another folder.
bool valid_bot_id(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
  });
}

}  // namespace

base::Status terminal_dir_context(std::error_code created, const fs::path& dir) {
  if (!created) return base::ok_status();
  return base::Error(created.message()).context("Cannot open terminal directory: " + path_lossy(dir));
}

base::Result<std::optional<fs::path>> terminal_dir_for(const base::codec::Value& params) {
  const base::codec::Value* cwd = params.is_object() ? params.find("cwd") : nullptr;
  if (cwd && cwd->is_string() && !cwd->as_string().empty()) {
    const std::string& text = cwd->as_string();
    fs::path dir;
    if (text == "~") {
      dir = home_for_tilde();
    } else if (text.rfind("~/", 0) == 0) {
      // Further slashes go too, so "~//etc" leaves "etc": joining the home with "/etc" would drop
      // the home and give "/etc".
      std::string_view rest(text);
      rest.remove_prefix(2);
      while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
      fs::path home = home_for_tilde();
      dir = home.empty() ? fs::path(rest) : home / rest;
    } else {
      dir = text;
    }
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return base::Error("Terminal directory is unavailable: " + path_lossy(dir));
    return std::optional<fs::path>(dir);
  }
  const base::codec::Value* bot = params.is_object() ? params.find("bot") : nullptr;
  if (bot && bot->is_string()) {
    if (!valid_bot_id(bot->as_string())) return base::Error("invalid bot or group ID");
    const fs::path dir = app_home_dir() / "bots" / bot->as_string() / "workspace";
    std::error_code ec;
    fs::create_directories(dir, ec);
    // An error does not matter if the folder is there after all.
    if (ec && fs::is_directory(dir)) ec.clear();
    MIRVANE_TRY_STATUS(terminal_dir_context(ec, dir));
    return std::optional<fs::path>(dir);
  }
  return std::optional<fs::path>();
}

uint16_t json_u16_clamped(const base::codec::Value* value, uint16_t fallback) {
  if (!value || !value->is_u64()) return fallback;
  // Clamped at 64 bits before narrowing: 70000 gives 1000, where casting first would wrap it to
  // 4464.
  return static_cast<uint16_t>(std::clamp<uint64_t>(value->as_u64(), 2, 1000));
}

}  // namespace mirvane::core
