#include "core/hub/runs/send_attachments.h"

#include "base/base64.h"
#include "base/files.h"
#include "base/net/asio_names.h"
#include "base/uuid.h"
#include "core/model/i18n/i18n.h"
#include "core/links/ssh/bootstrap.h"
#include "core/model/ssh_records/servers.h"
#include "core/links/ssh/ssh_upload.h"
#include "core/model/threads/labels.h"
#include "core/model/threads/text.h"
#include "core/model/threads/thread_paths.h"
#include "core/links/zorbel_bridge/client.h"

#include <boost/asio/use_awaitable.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace mirvane::core {

namespace codec = base::codec;
namespace fs = std::filesystem;

namespace {

std::string too_large(const std::string& name) {
  return i18n_translate_fmt("{name} is too large to send to another device (25 MB at most)",
                            {{"name", name}});
}

std::string cannot_send() {
  return i18n_translate_owned("Could not send the attachment to the other device");
}

// The device that holds the attachment; none for this one.
std::optional<std::string> source_of(const fs::path& path,
                                     const std::map<fs::path, std::string>& machines) {
  for (const auto& [p, device] : machines)
    if (paths_equal_normalized(p.native(), path.native())) return device;
  return std::nullopt;
}

// The bytes of an attachment held by another device. The read asks for one
// byte more than may be sent, so a larger file is known without crossing
// the wire whole; a daemon that ignores the bound is judged by its reply
// before anything is decoded.
asio::awaitable<base::Result<std::string>> fetch_remote(const AttachmentCall& call,
                                                        const std::string& device,
                                                        const fs::path& path,
                                                        const std::string& name) {
  codec::Value params = codec::Value::object();
  params.set("path", codec::Value(path_lossy(path)));
  params.set("max_bytes", codec::Value(static_cast<std::uint64_t>(kAttachmentMaxBytes + 1)));
  auto reply = co_await call(device, kZorbelService, "fs.read", std::move(params));
  if (!reply.ok())
    co_return base::Error(i18n_translate_owned("Could not read file") + ": " + reply.error().full());
  const codec::Value* content = reply->is_object() ? reply->find("content_base64") : nullptr;
  // A reply without the content is not an empty file.
  if (!content || !content->is_string())
    co_return base::Error(i18n_translate_owned("Could not read file") + ": " + path_lossy(path));
  if (const codec::Value* more = reply->find("truncated"); more && more->is_bool() && more->as_bool())
    co_return base::Error(too_large(name));
  const std::string& text = content->as_string();
  if (text.size() / 4 * 3 > kAttachmentMaxBytes + 2) co_return base::Error(too_large(name));
  auto bytes = base::base64_decode(text);
  if (!bytes) co_return base::Error("invalid Base64 in the file's content");
  if (bytes->size() > kAttachmentMaxBytes) co_return base::Error(too_large(name));
  co_return std::move(*bytes);
}

base::Result<std::string> read_local(const fs::path& path, const std::string& name) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (!ec && size > kAttachmentMaxBytes) return base::Error(too_large(name));
  auto bytes = base::read_file(path);
  if (!bytes.ok()) return base::Error(path_lossy(path) + ": " + bytes.error().message());
  if (bytes->size() > kAttachmentMaxBytes) return base::Error(too_large(name));
  return std::move(*bytes);
}

// Writes `bytes` to a new private file; the system's error text alone on
// failure.
base::Status write_new_file(const fs::path& path, const std::string& bytes) {
  auto fail = [](int err) { return base::Error(std::error_code(err, std::generic_category()).message()); };
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(errno);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return fail(err);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return fail(errno);
  return {};
}

// Writes a new file in this device's images folder; never replaces one.
base::Result<fs::path> save_here(const std::string& bytes, const std::string& name) {
  const fs::path dir = app_images_dir();
  std::error_code ec;
  fs::create_directories(dir, ec);
  const fs::path path = dir / (base::uuid_simple(base::uuid_v4()) + "-" +
                               (name.empty() ? std::string("attachment") : name));
  auto written = write_new_file(path, bytes);
  if (!written.ok()) return base::Error(path_lossy(path) + ": " + written.error().message());
  return path;
}

// Removes the temporary copy of an upload whatever the outcome.
struct TempFile {
  fs::path path;
  ~TempFile() {
    if (path.empty()) return;
    std::error_code ec;
    fs::remove(path, ec);
  }
};

}  // namespace

asio::awaitable<base::Result<std::string>> ssh_put_file(std::string device, std::string name,
                                                        std::string bytes,
                                                        std::optional<fs::path> local_path) {
  // Content from another device is streamed from a temporary copy, whose
  // name becomes the stored one.
  TempFile temp;
  fs::path local;
  if (local_path) {
    local = *local_path;
  } else {
    std::error_code ec;
    fs::path dir = fs::temp_directory_path(ec);
    if (ec) dir = "/tmp";
    temp.path = dir / ("mirvane-xfer-" + base::uuid_simple(base::uuid_v4()) + "-" +
                       (name.empty() ? std::string("file") : name));
    auto written = write_new_file(temp.path, bytes);
    if (!written.ok()) {
      temp.path.clear();
      co_return std::move(written).error();
    }
    local = temp.path;
  }
  auto server = ssh_server_for_device(device);
  if (!server) co_return err_ssh_server_removed().context(cannot_send());
  auto content = base::read_file(local);
  if (!content.ok()) co_return content.error().context(path_lossy(local)).context(cannot_send());
  auto put = co_await ssh_upload_file(std::move(*server), path_lossy(local.filename()),
                                      std::move(*content));
  if (!put.ok()) co_return std::move(put).error().context(cannot_send());
  co_return std::move(*put);
}

asio::awaitable<AttachmentPaths> send_attachments_to_device(AttachmentCall call,
                                                            std::optional<std::string> target,
                                                            std::vector<fs::path> attachments,
                                                            std::map<fs::path, std::string> machines) {
  std::vector<fs::path> out;
  for (const auto& path : attachments) {
    const std::optional<std::string> source = source_of(path, machines);
    if (source == target) {
      out.push_back(path);
      continue;
    }
    const std::string name = path_lossy(path.filename());
    base::Result<std::string> bytes = base::Error("");
    if (source) bytes = co_await fetch_remote(call, *source, path, name);
    else bytes = read_local(path, name);
    if (!bytes.ok()) co_return AttachmentPaths(bytes.error().full());
    if (!target) {
      auto saved = save_here(*bytes, name);
      if (!saved.ok()) co_return AttachmentPaths(saved.error().full());
      out.push_back(std::move(*saved));
      continue;
    }
    if (is_ssh_device_id(*target) && !ssh_device_has_core(*target)) {
      // A plain SSH server runs no service: the file goes over OpenSSH.
      std::optional<fs::path> local;
      if (!source) local = path;
      auto put = co_await ssh_put_file(*target, name, std::move(*bytes), std::move(local));
      if (!put.ok()) co_return AttachmentPaths(put.error().full());
      out.emplace_back(std::move(*put));
      continue;
    }
    codec::Value params = codec::Value::object();
    params.set("name", codec::Value(name));
    params.set("data", codec::Value(base::base64_encode(*bytes)));
    auto reply = co_await call(*target, "mirvane", "files.put", std::move(params));
    if (!reply.ok()) co_return AttachmentPaths(cannot_send() + ": " + reply.error().full());
    const codec::Value* put = reply->is_object() ? reply->find("path") : nullptr;
    if (!put || !put->is_string()) co_return AttachmentPaths(cannot_send());
    out.emplace_back(put->as_string());
  }
  co_return AttachmentPaths(std::move(out));
}

asio::awaitable<AttachmentPaths> bring_attachments_to_device(AttachmentCall call,
                                                             std::optional<std::string> target,
                                                             std::vector<fs::path> attachments,
                                                             std::map<fs::path, std::string> machines) {
  auto rx = agent_bridge_spawn<AttachmentPaths>(
      [call = std::move(call), target = std::move(target), attachments = std::move(attachments),
       machines = std::move(machines)]() -> asio::awaitable<AttachmentPaths> {
        auto moved = co_await send_attachments_to_device(call, target, attachments, machines);
        co_return moved;
      });
  auto receiving = rx.async_receive(asio::use_awaitable);
  std::optional<AttachmentPaths> moved = co_await std::move(receiving);
  if (moved) co_return std::move(*moved);
  co_return AttachmentPaths(std::string(kAgentRuntimeStopped));
}

AttachmentCall attachment_call_default() {
  return [](const std::string& device, std::string_view service, std::string method,
            codec::Value params) -> asio::awaitable<base::Result<codec::Value>> {
    auto client = agent_bridge_client(device, service);
    auto reply = co_await service_client_request(client, std::move(method), std::move(params));
    if (!reply.ok()) co_return base::Error(reply.error().full());
    co_return std::move(reply).value();
  };
}

}  // namespace mirvane::core
