#include "desktop/editor/remote_files.h"

#include "base/base64.h"
#include "core/links/exec/device_exec.h"
#include "core/model/i18n/i18n.h"
#include "core/model/threads/text.h"

#include <limits>

namespace mirvane::desktop {
namespace fs = std::filesystem;
namespace codec = base::codec;
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The longest Base64 text of a file within the limit.
constexpr uint64_t kMaxBase64 = (kMaxOpenBytes + 2) / 3 * 4;

}  // namespace

DeviceCall device_zorbel_caller() {
  return [](const std::string& device, std::string method, codec::Value params) {
    return core::device_zorbel_call(device, std::move(method), std::move(params));
  };
}

std::optional<uint64_t> probe_size_of(std::string_view out) {
  size_t i = 0;
  while (i < out.size() && is_space(out[i])) ++i;
  size_t end = i;
  while (end < out.size() && !is_space(out[end])) ++end;
  std::string_view word = out.substr(i, end - i);
  if (word.starts_with('+')) word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<uint64_t>(c - '0');
    if (n > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

FileContent content_of_read_reply(const codec::Value& reply) {
  std::string_view text;
  if (reply.is_object())
    if (const codec::Value* v = reply.find("content_base64"); v && v->is_string()) text = v->as_string();
  // The size may have changed since the probe: checked again before and
  // after decoding.
  if (text.size() > kMaxBase64) return FileContent::message(file_too_large_text(text.size() / 4 * 3));
  auto bytes = base::base64_decode(text);
  if (!bytes) return FileContent::message("invalid Base64 content (padding must be present and canonical)");
  if (bytes->size() > kMaxOpenBytes) return FileContent::message(file_too_large_text(bytes->size()));
  return file_text_from_bytes(std::move(*bytes));
}

FileContent read_remote_file(const DeviceCall& call, const std::string& device, const fs::path& path) {
  const std::string path_text = core::path_lossy(path);
  const fs::path parent = path.parent_path();
  const std::string cwd = parent.empty() ? std::string("/") : core::path_lossy(parent);
  // "--": a name beginning with "-" is a name, not an option.
  const std::vector<std::string> argv{"wc", "-c", "--", path_text};
  auto probe = call(device, "exec", core::device_exec_params(cwd, argv, {}));
  if (!probe) return FileContent::message(probe.error().full());
  auto out = core::device_exec_read_reply(*probe, "wc");
  if (!out) return FileContent::message(out.error().full());
  if (!out->exit_code || *out->exit_code != 0)
    return FileContent::message(std::string(core::trim(out->stderr_text)));
  if (auto size = probe_size_of(out->stdout_text); size && *size > kMaxOpenBytes)
    return FileContent::message(file_too_large_text(*size));
  codec::Value params = codec::Value::object();
  params.set("path", path_text);
  auto reply = call(device, "fs.read", std::move(params));
  if (!reply) return FileContent::message(reply.error().full());
  return content_of_read_reply(*reply);
}

std::optional<std::string> write_remote_file(const DeviceCall& call, const std::string& device,
                                             const fs::path& path, std::string_view bytes) {
  codec::Value params = codec::Value::object();
  params.set("path", core::path_lossy(path));
  params.set("content_base64", base::base64_encode(bytes));
  auto reply = call(device, "fs.write", std::move(params));
  if (!reply) return reply.error().full();
  return std::nullopt;
}

}  // namespace mirvane::desktop
