/*
 * Browses and creates folders on another device by sending `fs.stat`, `fs.ls` and `fs.mkdir`
 * through a call the caller supplies. Replies are untyped values, so each field is checked for
 * presence and type before use. Paths are handled as plain strings, without looking at the local
 * file system. A listing passes through the entry filter and then the sort before it is returned.
 */
#include "desktop/projects/device_folders.h"

#include "base/unicode_case.h"
#include "core/links/control_socket/control_client.h"
#include "core/model/i18n/i18n.h"

#include <algorithm>

namespace mirvane::desktop {

namespace codec = base::codec;

namespace {

// Skips empty pieces, so "/a//b/" gives "a" and "b". The views point into `p` and must not outlive
// its text.
std::vector<std::string_view> components(std::string_view p) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    if (j > i) out.push_back(p.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// Null for a value that is no object as well as for a missing key, so callers test one pointer.
const codec::Value* member(const codec::Value& v, std::string_view key) {
  return v.is_object() ? v.find(key) : nullptr;
}

codec::Value path_params(std::string path) {
  codec::Value params = codec::Value::object();
  params.set("path", std::move(path));
  return params;
}

}  // namespace

DeviceServiceCall device_service_call_default() {
  return [](const std::string& device, std::string method, codec::Value params) {
    return core::device_rpc_call(device, method, params, std::nullopt);
  };
}

std::string device_path_join(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && !out.ends_with('/')) out += '/';
  out += name;
  return out;
}

// Trailing slashes go before the cut and again after it: "/a//b" is cut to "/a/" and then to "/a".
// For "/home" the cut leaves nothing, which means the root. A relative path of one component has
// no parent.
std::optional<std::string> device_path_parent(std::string_view folder) {
  while (folder.size() > 1 && folder.ends_with('/')) folder.remove_suffix(1);
  if (folder.empty() || folder == "/") return std::nullopt;
  const size_t slash = folder.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view parent = folder.substr(0, slash);
  while (parent.size() > 1 && parent.ends_with('/')) parent.remove_suffix(1);
  return parent.empty() ? std::string("/") : std::string(parent);
}

bool device_paths_equal(std::string_view a, std::string_view b) {
  // Splitting loses the leading slash, so it is compared apart; otherwise "/a/b" would equal
  // "a/b".
  return a.starts_with('/') == b.starts_with('/') && components(a) == components(b);
}

void sort_folder_names(std::vector<std::string>& names) {
  std::vector<std::pair<std::string, std::string>> keyed;
  // The lower-case key is made once per name. `std::move` is only a cast here: the name is moved
  // inside `emplace_back`, after the key has been built.
  for (auto& n : names) keyed.emplace_back(base::unicode_lower(n), std::move(n));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    const bool ha = a.second.starts_with('.'), hb = b.second.starts_with('.');
    // When just one of the two starts with a dot, the other sorts first.
    if (ha != hb) return hb;
    return a.first < b.first;
  });
  names.clear();
  for (auto& [key, n] : keyed) names.push_back(std::move(n));
}

base::Result<std::vector<std::string>> folder_names_from_listing(const codec::Value& reply) {
  const codec::Value* entries = member(reply, "entries");
  if (!entries || !entries->is_array()) return base::Error("cannot list the folder");
  std::vector<std::string> names;
  for (const codec::Value& e : entries->as_array()) {
    const codec::Value* name = member(e, "name");
    const codec::Value* kind = member(e, "kind");
    // A malformed entry is skipped, so one bad item does not lose the rest of the listing.
    if (!name || !name->is_string() || name->as_string().empty()) continue;
    if (kind && kind->is_string() && kind->as_string() == "dir") names.push_back(name->as_string());
  }
  sort_folder_names(names);
  return names;
}

base::Result<std::string> device_home_folder(const DeviceServiceCall& call, const std::string& device) {
  // "~" is the service's own rule for the home folder.
  auto reply = call(device, "fs.stat", path_params("~"));
  if (!reply.ok()) return std::move(reply).error();
  const codec::Value* home = member(*reply, "path");
  if (home && home->is_string() && !home->as_string().empty()) return home->as_string();
  return base::Error("Mirvane there is too old to report its home folder");
}

base::Result<std::vector<std::string>> list_device_folder(const DeviceServiceCall& call, const std::string& device,
                                                          const std::string& path) {
  codec::Value params = codec::Value::object();
  // A final "/": the service trims white space around a path, and a folder
  // name may end in some.
  params.set("path", path.ends_with('/') ? path : path + "/");
  params.set("all", true);
  auto reply = call(device, "fs.ls", std::move(params));
  // The full text becomes the new error's message, so a caller that shows only `message()`, as the
  // folder picker does, still gets all of it.
  if (!reply.ok()) return base::Error(reply.error().full());
  return folder_names_from_listing(*reply);
}

base::Status make_device_folder(const DeviceServiceCall& call, const std::string& device, const std::string& parent,
                                const std::string& name) {
  const std::string path = device_path_join(parent, name);
  // `fs.mkdir` takes a folder that is there as made: a taken name is
  // refused here first.
  auto there = call(device, "fs.stat", path_params(path));
  if (!there.ok()) return base::Error(there.error().full());
  // Only an explicit false lets the creation go on; a reply without a boolean `exists` is refused
  // too.
  if (const codec::Value* exists = member(*there, "exists"); !exists || !exists->is_bool() || exists->as_bool())
    return base::Error(core::i18n_translate_fmt("{name} already exists.", {{"name", name}}));
  auto made = call(device, "fs.mkdir", path_params(path));
  if (!made.ok()) return base::Error(made.error().full());
  return base::ok_status();
}

}  // namespace mirvane::desktop
