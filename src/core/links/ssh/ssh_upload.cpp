#include "core/links/ssh/ssh_upload.h"

#include "base/utf8.h"
#include "base/uuid.h"
#include "core/links/ssh/ssh_run.h"

#include <fmt/format.h>

namespace mirvane::core {

namespace {

bool kept(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

}  // namespace

std::string upload_file_name(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (kept(c)) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    out.push_back('_');
    // One "_" for a whole character; a byte that starts none is one too.
    char32_t decoded = 0;
    const size_t len = base::utf8_decode_at(name, i, decoded);
    i += len ? len : 1;
  }
  if (out.find_first_not_of('.') == std::string::npos) return "file";
  return out;
}

boost::asio::awaitable<base::Result<std::string>> ssh_upload_file(SshServer server, std::string name,
                                                                  std::string bytes) {
  const std::string stored = upload_file_name(name);
  const std::string id = base::uuid_simple(base::uuid_v4());
  std::string command = fmt::format(
      "sh -c 'umask 077; d=\"$HOME/{0}/files/{1}\"; mkdir -p \"$d\" && cat > \"$d/{2}\" && "
      "printf %s \"$d/{2}\"'",
      ".mirvane/remote", id, stored);
  auto out = co_await ssh_run(std::move(server), std::move(command), std::move(bytes),
                              std::chrono::seconds(360));
  if (!out.ok()) co_return std::move(out).error();
  std::string_view line = *out;
  if (const size_t lf = line.find('\n'); lf != std::string_view::npos) {
    line = line.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  line = base::trim_unicode_space(line);
  if (!line.ends_with(stored)) co_return base::Error("the server did not say where it put the file");
  co_return std::string(line);
}

}  // namespace mirvane::core
