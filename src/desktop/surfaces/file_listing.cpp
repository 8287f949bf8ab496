/*
 * Lists a folder on this computer or on a device and gives both in the same order. The local path
 * reads the directory itself. The remote one asks the device with fs.ls, turns the reply into
 * entries and sends an fs.stat for each symlink to learn whether it leads to a folder. Both drop
 * the hidden names and end in sort_listing.
 */
#include "desktop/surfaces/file_listing.h"

#include "base/unicode_case.h"
#include "core/links/control_socket/control_client.h"
#include "core/model/threads/text.h"

#include <algorithm>
#include <system_error>

namespace mirvane::desktop {

namespace fs = std::filesystem;
namespace codec = base::codec;

namespace {

// Null when v is no object, the key is missing or its value is not a string. The pointer refers
// into v and lasts only as long as it.
const std::string* text_member(const codec::Value& v, std::string_view key) {
  const codec::Value* m = v.is_object() ? v.find(key) : nullptr;
  return m && m->is_string() ? &m->as_string() : nullptr;
}

// The folder's text as the service reads it: a final "/" keeps a name
// that ends in white space from being trimmed.
std::string folder_param(const fs::path& folder) {
  std::string text = folder.generic_string();
  if (!text.ends_with('/')) text += '/';
  return text;
}

}  // namespace

bool hidden_tree_name(std::string_view name) { return name == ".git" || name == ".DS_Store"; }

void sort_listing(FolderListing& entries) {
  std::vector<std::pair<std::string, FileTreeEntry>> keyed;
  keyed.reserve(entries.size());
  // std::move is only a cast here: the entry is moved inside emplace_back, after its name has been
  // read for the key.
  for (auto& e : entries) keyed.emplace_back(base::unicode_lower(e.name), std::move(e));
  // Folders come first, then names without regard to case: "b.txt", "A.txt" and folder "src"
  // become "src", "A.txt", "b.txt". Names equal but for case keep their incoming order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.second.is_dir != b.second.is_dir) return a.second.is_dir;
    return a.first < b.first;
  });
  entries.clear();
  for (auto& [key, e] : keyed) entries.push_back(std::move(e));
}

FolderListing list_local_folder(const fs::path& folder) {
  FolderListing out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that cannot be opened gives an empty list, which the caller cannot tell from an empty
  // folder.
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto& entry = *it;
    std::string name = core::path_lossy(entry.path().filename());
    if (hidden_tree_name(name)) continue;
    std::error_code kind_ec;
    // Links followed: a link to a folder is a folder.
    const bool is_dir = fs::is_directory(entry.path(), kind_ec);
    // The path keeps the file name as the system gave it, while the lossy text serves only as the
    // entry's name.
    out.push_back({folder / entry.path().filename(), std::move(name), !kind_ec && is_dir});
  }
  sort_listing(out);
  return out;
}

DeviceMethodCall device_method_call_default() {
  return [](const std::string& device, std::string method, codec::Value params) {
    return core::device_rpc_call(device, method, params, std::nullopt);
  };
}

// A reply without an entries array is an error, but a single entry without a usable name is just
// skipped. With no link_is_folder given, a symlink counts as a file.
base::Result<FolderListing> listing_of_fs_ls(const codec::Value& reply, const fs::path& folder,
                                             const std::function<bool(const fs::path&)>& link_is_folder) {
  const codec::Value* list = reply.is_object() ? reply.find("entries") : nullptr;
  if (!list || !list->is_array()) return base::Error("the device sent no folder listing");
  std::string base = folder.generic_string();
  if (base.empty() || base.back() != '/') base += '/';
  FolderListing entries;
  for (const codec::Value& e : list->as_array()) {
    const std::string* name = text_member(e, "name");
    if (!name || name->empty() || hidden_tree_name(*name)) continue;
    const std::string* kind = text_member(e, "kind");
    // The name is joined as text because the path operator "/" would let a name starting with a
    // slash replace the folder.
    fs::path path(base + *name);
    bool is_dir = kind && *kind == "dir";
    if (kind && *kind == "symlink" && link_is_folder) is_dir = link_is_folder(path);
    entries.push_back({std::move(path), *name, is_dir});
  }
  sort_listing(entries);
  return entries;
}

base::Result<FolderListing> list_device_folder_entries(const DeviceMethodCall& call, const std::string& device,
                                                       const fs::path& folder) {
  codec::Value params = codec::Value::object();
  params.set("path", folder_param(folder));
  params.set("all", true);
  auto reply = call(device, "fs.ls", std::move(params));
  if (!reply) return base::Error(reply.error().full());
  // A link is what it leads to; one that leads nowhere is a file.
  auto link_is_folder = [&](const fs::path& link) {
    codec::Value stat = codec::Value::object();
    stat.set("path", link.generic_string());
    auto st = call(device, "fs.stat", std::move(stat));
    // A failed fs.stat makes the link a file and does not fail the listing; only a failed fs.ls or
    // a malformed reply does.
    if (!st || !st->is_object()) return false;
    const codec::Value* dir = st->find("is_dir");
    return dir && dir->is_bool() && dir->as_bool();
  };
  return listing_of_fs_ls(*reply, folder, link_is_folder);
}

base::Result<FolderListing> list_remote_folder(const std::string& device, const fs::path& folder) {
  return list_device_folder_entries(device_method_call_default(), device, folder);
}

}  // namespace mirvane::desktop
