/*
 * A device's file is fetched in two steps: stat_device_file learns its size, then read_device_file
 * asks for the bytes if the size is within the limit. copy_device_image builds on that read,
 * writes the bytes under the name preview_cache_path gives and hands the path out once the
 * picture's header reads. The device is reached solely through the two functions in
 * DeviceFileCalls, so other ones can take their place. Errors travel up as base::Error until
 * copy_device_image, which turns them into an empty result. The folder it writes to comes from the
 * caller, so preview_cache_dir has to run first.
 */
#include "desktop/conversation/device_image_copy.h"

#include "base/base64.h"
#include "base/files.h"
#include "base/siphash.h"
#include "base/utf8.h"
#include "core/links/control_socket/control_client.h"
#include "core/links/exec/device_exec.h"
#include "core/model/i18n/i18n.h"

#include <QImageReader>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mirvane::desktop {
namespace {

// One decimal is kept, so 8388609 bytes, one over 8 MiB, reads as "8.0", the same figure as the
// limit itself.
base::Error too_large(uint64_t bytes) {
  char mb[32];
  std::snprintf(mb, sizeof mb, "%.1f", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return base::Error(core::i18n_translate_fmt("File is too large to open ({size} MB)", {{"size", mb}}));
}

}  // namespace

// The lambdas capture nothing, so the returned calls may outlive this scope and run on another
// thread.
DeviceFileCalls device_file_calls_default() {
  DeviceFileCalls calls;
  calls.service = [](const std::string& device, const std::string& method, base::codec::Value params) {
    return core::device_rpc_call(device, method, params, std::nullopt);
  };
  calls.call = [](const std::string& device, const std::string& method, base::codec::Value params) {
    return core::device_zorbel_call(device, method, std::move(params));
  };
  return calls;
}

base::Result<std::optional<DeviceFileStat>> stat_device_file(const DeviceFileCalls& calls,
                                                             const std::string& device,
                                                             const std::filesystem::path& path) {
  base::codec::Value params = base::codec::Value::object();
  params.set("path", base::codec::Value(path.string()));
  auto reply = calls.service(device, "fs.stat", std::move(params));
  if (!reply.ok()) return std::move(reply).error();
  const base::codec::Value& r = reply.value();
  const base::codec::Value* exists = r.is_object() ? r.find("exists") : nullptr;
  // A reply without a boolean "exists" is an error, never taken as a missing file: {"exists":
  // false} gives a success holding no value, {} gives an error.
  if (!exists || !exists->is_bool()) return base::Error("the device sent no file facts");
  if (!exists->as_bool()) return std::optional<DeviceFileStat>();
  const base::codec::Value* size = r.find("size");
  const base::codec::Value* real = r.find("realpath");
  if (!size || !size->is_u64()) return base::Error("the device sent no file size");
  DeviceFileStat out;
  out.size = size->as_u64();
  // Unlike the size, the real path is optional; without it `real` stays empty and the stat still
  // succeeds.
  if (real && real->is_string()) out.real = real->as_string();
  return std::optional<DeviceFileStat>(std::move(out));
}

base::Result<std::string> read_device_file(const DeviceFileCalls& calls, const std::string& device,
                                           const std::filesystem::path& path, uint64_t limit,
                                           const std::optional<DeviceFileStat>& known) {
  std::optional<DeviceFileStat> stat = known;
  if (!stat) {
    auto asked = stat_device_file(calls, device, path);
    if (!asked.ok()) return std::move(asked).error();
    stat = std::move(asked).value();
  }
  // A file of exactly `limit` bytes passes. `stat` is still empty here when nothing is at the
  // path.
  if (stat && stat->size > limit) return too_large(stat->size);
  base::codec::Value params = base::codec::Value::object();
  params.set("path", base::codec::Value(path.string()));
  auto reply = calls.call(device, "fs.read", std::move(params));
  if (!reply.ok()) return std::move(reply).error();
  const base::codec::Value* content = reply.value().find("content_base64");
  if (!content || !content->is_string()) return base::Error("the device sent no file content");
  std::optional<std::string> decoded = base::base64_decode(content->as_string());
  if (!decoded) return base::Error("the device sent file content that is not Base64");
  // The size is checked again on the decoded bytes, since the file may have grown after the stat
  // or `known` may be out of date.
  if (decoded->size() > limit) return too_large(decoded->size());
  return std::move(*decoded);
}

base::Result<std::filesystem::path> preview_cache_dir(const std::filesystem::path& temp) {
  const std::filesystem::path dir = temp / ("mirvane-preview-" + std::to_string(::getuid()));
  // A folder left by an earlier run gives EEXIST, which is fine as long as the checks below accept
  // it.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return base::Error(std::string("could not make the preview folder: ") + std::strerror(errno));
  }
  struct stat st {};
  // lstat looks at the name itself: a link to a folder fails S_ISDIR, where stat would have
  // followed it.
  if (::lstat(dir.c_str(), &st) != 0) {
    return base::Error(std::string("could not read the preview folder: ") + std::strerror(errno));
  }
  // Someone else may have made the name first: use only our own folder.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    return base::Error("the preview folder " + dir.string() + " belongs to someone else");
  }
  // A folder that was already there keeps its old mode, such as 0755, and is narrowed to 0700
  // here, after its owner is known.
  if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) {
    return base::Error(std::string("could not make the preview folder private: ") + std::strerror(errno));
  }
  return dir;
}

std::filesystem::path preview_cache_path(const std::filesystem::path& dir, const std::string& device,
                                         const std::filesystem::path& path, const std::string& extension) {
  std::string fed = device;
  // The zero bytes keep the parts apart: without them device "ab" with path "/c" and device "a"
  // with path "b/c" would hash the same text.
  fed.push_back('\0');
  fed += path.string();
  fed.push_back('\0');
  fed += extension;
  // Sixteen hex digits and the ending zero.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(base::siphash13_text(fed)));
  std::string stem = path.stem().string();
  if (stem.empty() || stem == "." || stem == "..") stem = "file";
  return dir / (stem + "-" + hex + "." + extension);
}

std::optional<std::filesystem::path> copy_device_image(const DeviceFileCalls& calls,
                                                       const std::filesystem::path& cache_dir,
                                                       const std::string& device, const std::filesystem::path& path) {
  auto bytes = read_device_file(calls, device, path, kDeviceImageLimit);
  if (!bytes.ok()) return std::nullopt;
  std::string extension = path.extension().string();
  // The leading dot is dropped, so ".jpg" gives "jpg"; no extension, a lone "." or one that is not
  // UTF-8 gives "png".
  extension = extension.size() > 1 && base::is_valid_utf8(extension) ? extension.substr(1) : "png";
  const std::filesystem::path copy = preview_cache_path(cache_dir, device, path, extension);
  if (!base::write_file_atomic(copy, bytes.value(), 0600).ok()) return std::nullopt;
  // Only the header is read; the format goes by the extension.
  QImageReader reader(QString::fromStdString(copy.string()), QByteArray::fromStdString(extension).toLower());
  reader.setDecideFormatFromContent(false);
  const QSize size = reader.size();
  // QSize counts 0 by 0 as valid, so empty sides are tested apart from isValid.
  if (!size.isValid() || size.width() <= 0 || size.height() <= 0) return std::nullopt;
  return copy;
}

}  // namespace mirvane::desktop
