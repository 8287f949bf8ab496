/*
 * Handles the files one at a time: size check, read, the device's own service, then SSH when the
 * device id is an SSH one. Each file ends as one entry in either `paths` or `failures`, so a file
 * that fails does not hold up those after it.
 */
#include "desktop/terminal/remote_paste.h"

#include "base/base64.h"
#include "base/files.h"
#include "base/runtime.h"
#include "core/links/control_socket/control_client.h"
#include "core/model/i18n/i18n.h"
#include "core/links/ssh/bootstrap.h"
#include "core/model/ssh_records/servers.h"
#include "core/links/ssh/ssh_upload.h"
#include "core/model/threads/text.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <future>

namespace mirvane::desktop {

namespace {

namespace asio = boost::asio;

// A path that ends in a separator has no filename, so the fallback keeps the name from being
// empty.
std::string display_name(const std::filesystem::path& path) {
  std::string name = core::path_lossy(path.filename());
  return name.empty() ? std::string("paste.png") : name;
}

// The file through the device's own service; the stored path, or none.
std::optional<std::string> put_through_service(const std::string& device, const std::string& name,
                                               const std::string& bytes) {
  base::codec::Value params = base::codec::Value::object();
  params.set("name", base::codec::Value(name));
  params.set("data", base::codec::Value(base::base64_encode(bytes)));
  auto reply = core::device_rpc_call(device, "files.put", params, std::nullopt);
  // A failed call, a reply that is no object and a missing or empty path all give none, which
  // sends the caller on to SSH or to its failure line.
  if (!reply.ok() || !reply->is_object()) return std::nullopt;
  const base::codec::Value* path = reply->find("path");
  if (!path || !path->is_string() || path->as_string().empty()) return std::nullopt;
  return path->as_string();
}

base::Result<std::string> put_through_ssh(const std::string& device, const std::string& name, std::string bytes) {
  auto server = core::ssh_server_for_device(device);
  if (!server) return core::err_ssh_server_removed();
  std::promise<base::Result<std::string>> done;
  // The coroutine writes through a pointer to `done` on this stack; the blocking get() below keeps
  // that promise alive until the result is set.
  auto got = done.get_future();
  auto run = [](core::SshServer server, std::string name, std::string bytes,
                std::promise<base::Result<std::string>>* out) -> asio::awaitable<void> {
    auto path = co_await core::ssh_upload_file(std::move(server), std::move(name), std::move(bytes));
    out->set_value(std::move(path));
  };
  asio::co_spawn(base::agent_runtime().executor(),
                 run(std::move(*server), core::upload_file_name(name), std::move(bytes), &done), asio::detached);
  return got.get();
}

}  // namespace

RemotePaste upload_pasted_files(const std::string& device, const std::vector<std::filesystem::path>& files) {
  RemotePaste out;
  for (const auto& file : files) {
    const std::string name = display_name(file);
    auto fail = [&](const std::string& err) {
      out.failures.push_back(core::i18n_translate_fmt("Could not copy {name} to {device}: {err}",
                                                      {{"name", name}, {"device", device}, {"err", err}}));
    };
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(file, ec);
    // A size error is passed over here, since the read below reports its own. The limit is
    // 33554432 bytes: a file of exactly that size passes, one byte more is refused before being
    // read.
    if (!ec && size > kPastedFileLimit) {
      fail(core::i18n_translate_owned("the file is larger than 32 MiB"));
      continue;
    }
    auto bytes = base::read_file(file);
    if (!bytes.ok()) {
      fail(bytes.error().full());
      continue;
    }
    // Checked again on the bytes read, as the file may have grown or its size been unavailable.
    if (bytes->size() > kPastedFileLimit) {
      fail(core::i18n_translate_owned("the file is larger than 32 MiB"));
      continue;
    }
    if (auto path = put_through_service(device, name, *bytes)) {
      out.paths.push_back(std::move(*path));
      continue;
    }
    if (!core::is_ssh_device_id(device)) {
      fail(core::i18n_translate_owned("the device did not store the file"));
      continue;
    }
    // The service call only borrowed the bytes, so they are still whole and can be moved here.
    auto path = put_through_ssh(device, name, std::move(bytes).value());
    if (path.ok()) out.paths.push_back(std::move(path).value());
    else fail(path.error().full());
  }
  return out;
}

}  // namespace mirvane::desktop
