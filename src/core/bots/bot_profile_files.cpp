#include "core/bots/bot_profile_files.h"

#include "base/codec/writer.h"
#include "base/files.h"
#include "base/utf8.h"

#include <fmt/format.h>

#include <system_error>

namespace mirvane::core {

std::string bot_identity_text(const Bot& bot) {
  std::string out = "---\nname: ";
  base::codec::append_json_string(out, bot.name);
  out += "\navatar: ";
  base::codec::append_json_string(out, bot.avatar);
  out += "\ndescription: ";
  base::codec::append_json_string(out, base::trim_unicode_space(bot.description));
  out += "\n---\n";
  return out;
}

std::string bot_soul_text(const Bot& bot) {
  const std::string_view soul = base::trim_unicode_space(bot.instructions);
  if (soul.empty()) return {};
  return std::string(soul) + "\n";
}

base::Status write_bot_profile_files(const Bot& bot, const std::filesystem::path& bot_dir) {
  const auto dir = bot_dir / "profile";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return base::Error(fmt::format("cannot create {}: {}", dir.string(), ec.message()));
  if (auto s = base::write_file_atomic(dir / "IDENTITY.md", bot_identity_text(bot)); !s.ok()) return s;
  return base::write_file_atomic(dir / "SOUL.md", bot_soul_text(bot));
}

}  // namespace mirvane::core
