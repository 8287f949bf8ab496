#include "zorbel/agents/codex_home.h"

#include "base/diag.h"
#include "base/files.h"
#include "zorbel/agents/shell_env.h"
#include "zorbel/brand.h"

#include <fmt/format.h>

namespace zorbel {

namespace fs = std::filesystem;

fs::path codex_home_dir() {
  if (auto v = env_lookup("CODEX_HOME")) return fs::path(*v);
  if (auto home = user_home_dir()) return *home / ".codex";
  return fs::path(".codex");
}

std::vector<std::pair<std::string, std::string>> codex_isolation_env(const fs::path& home) {
  auto log = [&](const std::string& what) {
    mirvane::base::diag_as(zorbel_brand().display_name,
                           fmt::format("agent home {}: {}", home.string(), what));
  };
  if (auto st = mirvane::base::create_private_dir(home); !st.ok()) log(fmt::format("{:#}", st.error()));
  fs::path source = codex_home_dir() / "auth.json";
  fs::path target = home / "auth.json";
  std::error_code ec;
  // A link the user made from the separate home to their own login is kept.
  bool linked = fs::is_symlink(fs::symlink_status(target, ec)) &&
                fs::read_symlink(target, ec) == source;
  if (!linked) {
    auto login = mirvane::base::read_file(source);
    if (login.ok()) {
      if (auto st = mirvane::base::write_secret_file_atomic(target, *login); !st.ok())
        log(fmt::format("{:#}", st.error()));
    } else {
      // Logged out: the separate home must not keep an old login.
      fs::remove(target, ec);
      if (ec) log(ec.message());
      log(fmt::format("{:#}", login.error()));
    }
  }
  return {{"CODEX_HOME", home.string()}};
}

}  // namespace zorbel
