/*
 * Moves whole files to and from another device through the DeviceCall functions passed in, with
 * the bytes as Base64 inside codec values. A read first asks for the size, then fetches and
 * decodes the content. Failures come back as text to show: a message content from a read, a filled
 * optional from a write.
 */
#include "desktop/editor/remote_files.h"

#include "base/base64.h"
#include "core/links/exec/device_exec.h"
#include "core/model/i18n/i18n.h"
#include "core/model/threads/text.h"

namespace mirvane::desktop {
namespace fs = std::filesystem;
namespace codec = base::codec;
namespace {

// The longest Base64 text of a file within the limit.
constexpr uint64_t kMaxBase64 = (kMaxOpenBytes + 2) / 3 * 4;

}  // namespace

DeviceCall device_zorbel_caller() {
  return [](const std::string& device, std::string method, codec::Value params) {
    return core::device_zorbel_call(device, std::move(method), std::move(params));
  };
}

std::optional<uint64_t> size_of_stat_reply(const codec::Value& reply) {
  if (!reply.is_object()) return std::nullopt;
  const codec::Value* exists = reply.find("exists");
  const codec::Value* size = reply.find("size");
  // A size that is absent or not an unsigned number counts as unknown, which lets read_remote_file
  // go on to the read.
  if (!exists || !exists->is_bool() || !exists->as_bool() || !size || !size->is_u64()) return std::nullopt;
  return size->as_u64();
}

FileContent content_of_read_reply(const codec::Value& reply) {
  std::string_view text;
  if (reply.is_object())
    if (const codec::Value* v = reply.find("content_base64"); v && v->is_string()) text = v->as_string();
  // The size may have changed since the probe: checked again before and
  // after decoding.
  if (text.size() > kMaxBase64) return FileContent::message(file_too_large_text(text.size() / 4 * 3));
  // The check above spares decoding a text that is too long. Its size estimate counts padding as
  // data, so it can be up to two bytes high.
  auto bytes = base::base64_decode(text);
  if (!bytes) return FileContent::message("invalid Base64 content (padding must be present and canonical)");
  // Base64 rounds up to groups of three bytes, so the first check can let slightly too much
  // through: were the limit 4 bytes, 8 characters would pass, yet they can hold 6 bytes.
  if (bytes->size() > kMaxOpenBytes) return FileContent::message(file_too_large_text(bytes->size()));
  return file_text_from_bytes(std::move(*bytes));
}

FileContent read_remote_file(const DeviceCall& service, const DeviceCall& agent, const std::string& device,
                             const fs::path& path) {
  const std::string path_text = core::path_lossy(path);
  codec::Value stat = codec::Value::object();
  stat.set("path", path_text);
  auto probe = service(device, "fs.stat", std::move(stat));
  if (!probe) return FileContent::message(probe.error().full());
  // An unknown size does not stop the read; content_of_read_reply applies the limit again.
  if (auto size = size_of_stat_reply(*probe); size && *size > kMaxOpenBytes)
    return FileContent::message(file_too_large_text(*size));
  codec::Value params = codec::Value::object();
  params.set("path", path_text);
  auto reply = agent(device, "fs.read", std::move(params));
  if (!reply) return FileContent::message(reply.error().full());
  return content_of_read_reply(*reply);
}

std::optional<std::string> write_remote_file(const DeviceCall& call, const std::string& device,
                                             const fs::path& path, std::string_view bytes) {
  codec::Value params = codec::Value::object();
  params.set("path", core::path_lossy(path));
  params.set("content_base64", base::base64_encode(bytes));
  // A value in the returned optional means failure, so callers must not test it as success.
  auto reply = call(device, "fs.write", std::move(params));
  if (!reply) return reply.error().full();
  return std::nullopt;
}

}  // namespace mirvane::desktop
